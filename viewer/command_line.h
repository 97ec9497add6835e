#pragma once
// The command line of quendar-auswertung: log files to open, and the exports that run without a
// window. Only the arguments are read here; log_files does the loading and the exports.

#include <QString>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace quendar {

/// What the command line asks for.
struct ViewerCommand {
    QStringList files;                            ///< logs to open or export, as shown
    std::vector<std::filesystem::path> filePaths; ///< the same logs as the system names them
    QString csvPath;                              ///< --csv OUT
    QString csvExcelPath;                         ///< --csv-excel OUT
    QString statisticsCsvPath;                    ///< --stats-csv OUT
    QString pdfPath;                              ///< --pdf OUT
    QString pngPath;                              ///< --png OUT
    QString svgPath;                              ///< --svg OUT
    QString followPath;   ///< --follow FILE: the log to follow while it is written
    bool summary = false; ///< --summary: the text summary on standard output
    bool help = false;    ///< --help or -h
    bool version = false; ///< --version
    QString error;        ///< a usage error, in German; empty when the line is fine

    /// True when any export is asked for: then no window is opened.
    [[nodiscard]] bool exportsOnly() const { return !outputs().isEmpty() || summary; }

    /// Every output file asked for.
    [[nodiscard]] QStringList outputs() const {
        QStringList all;
        for (const QString* path :
             {&csvPath, &csvExcelPath, &statisticsCsvPath, &pdfPath, &pngPath, &svgPath}) {
            if (!path->isEmpty()) {
                all << *path;
            }
        }
        return all;
    }
};

/// Reads the arguments after the program name. `raw`, when given, holds the same arguments as
/// the system's bytes: the log files are then opened by those, so a name that is no text in the
/// system's encoding still opens.
[[nodiscard]] ViewerCommand parseViewerCommand(const QStringList& arguments,
                                               const std::vector<std::string>* raw = nullptr);

/// The --help text.
[[nodiscard]] QString viewerHelpText();

/// "quendar-auswertung " and the version, for --version.
[[nodiscard]] QString viewerVersionText();

} // namespace quendar
