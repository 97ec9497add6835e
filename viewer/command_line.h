#pragma once
// The command line of quendar-auswertung: log files to open, and the exports that run without a
// window.

#include "log/log_export.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

namespace quendar {

/// What the command line asks for.
struct ViewerCommand {
    QStringList files;    ///< logs to open or export
    QString csvPath;      ///< --csv OUT
    QString pngPath;      ///< --png OUT
    QString svgPath;      ///< --svg OUT
    bool summary = false; ///< --summary: the text summary on standard output
    bool help = false;    ///< --help or -h
    bool version = false; ///< --version
    QString error;        ///< a usage error, in German; empty when the line is fine

    /// True when any export is asked for: then no window is opened.
    [[nodiscard]] bool exportsOnly() const {
        return !csvPath.isEmpty() || !pngPath.isEmpty() || !svgPath.isEmpty() || summary;
    }
};

/// Reads the arguments after the program name.
[[nodiscard]] ViewerCommand parseViewerCommand(const QStringList& arguments);

/// The --help text.
[[nodiscard]] QString viewerHelpText();

/// "quendar-auswertung " and the version, for --version.
[[nodiscard]] QString viewerVersionText();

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
