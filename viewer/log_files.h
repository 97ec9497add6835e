#pragma once
// Loading logs and running the exports, as the window and the command line both do it.

#include "log/log_export.h"
#include "platform/file_system.h"
#include "viewer/command_line.h"

#include <QMimeData>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace quendar {

/// The German message for a file that could not be read as a log; empty for a readable log.
[[nodiscard]] QString logReadError(const QString& path, LogReadStatus status);

/// Writes `bytes` to the file at `path`, replacing it only once all of them are written and the
/// file is closed; false (and the old file kept) if that fails.
[[nodiscard]] bool writeExportFile(const QString& path, const std::string& bytes);

/// `path` with "." + `suffix` appended unless its name already ends so (case ignored): a name
/// typed without an extension gets the one of the chosen format.
[[nodiscard]] QString withSuffix(const QString& path, const QString& suffix);

/// The path the system knows for a name typed or chosen in Qt.
[[nodiscard]] std::filesystem::path nativePath(const QString& name);

/// A path as the user reads it: the system's bytes, shown as Windows-1252 where they are no
/// UTF-8 (a name made on Windows and copied over).
[[nodiscard]] QString shownPath(const std::filesystem::path& path);

/// The local files a drop names, with the bytes of their names kept as they were: read from the
/// raw URI list, since QUrl turns a name that is no UTF-8 into another name.
[[nodiscard]] std::vector<std::filesystem::path> droppedPaths(const QMimeData& mime);

/// Told the bytes read so far of the file being read; returns false to cancel.
using LoadProgress = LogReadProgress;

/// Reads each file through `files`; a file that is no readable log, or that there is not memory
/// enough to read, adds its message to `errors` and is left out. A cancelled file is left out
/// without a message.
[[nodiscard]] std::vector<NamedLog> loadLogs(FileSystem& files,
                                             const std::vector<std::filesystem::path>& paths,
                                             QStringList& errors,
                                             const LoadProgress& progress = {});

/// The same for names typed or chosen in Qt.
[[nodiscard]] std::vector<NamedLog> loadLogs(FileSystem& files, const QStringList& paths,
                                             QStringList& errors);

/// Runs the exports of `command` without a window; writes messages to `err` and the summary to
/// `out`. Returns the exit code: 0 done, 2 an input that is no readable log or a usage error,
/// 1 an output that could not be written.
/// The logs are read through `files`.
[[nodiscard]] int runExports(FileSystem& files, const ViewerCommand& command, FILE* out, FILE* err);

} // namespace quendar
