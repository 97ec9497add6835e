#pragma once
// The command line of quendar-auswertung: log files to open, and the exports that run without a
// window. Only the arguments are read here; log_files does the loading and the exports.

#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

namespace quendar {

/// What the command line asks for.
struct ViewerCommand {
    QStringList files;    ///< logs to open or export
    QString followPath;   ///< --follow FILE: the log to follow while it is written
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

} // namespace quendar
