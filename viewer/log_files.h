#pragma once
// Loading logs and running the exports, as the window and the command line both do it.

#include "log/log_export.h"
#include "platform/file_system.h"
#include "viewer/command_line.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

namespace quendar {

/// The German message for a file that could not be read as a log; empty for a readable log.
[[nodiscard]] QString logReadError(const QString& path, LogReadStatus status);

/// Writes `bytes` to the file at `path`, replacing it; false if that fails.
[[nodiscard]] bool writeExportFile(const QString& path, const std::string& bytes);

/// Reads each file through `files`; a file that is no readable log adds its message to `errors`
/// and is left out.
[[nodiscard]] std::vector<NamedLog> loadLogs(FileSystem& files, const QStringList& paths,
                                             QStringList& errors);

/// Runs the exports of `command` without a window; writes messages to `err` and the summary to
/// `out`. Returns the exit code: 0 done, 2 an input that is no readable log or a usage error,
/// 1 an output that could not be written.
/// The logs are read through `files`.
[[nodiscard]] int runExports(FileSystem& files, const ViewerCommand& command, FILE* out, FILE* err);

} // namespace quendar
