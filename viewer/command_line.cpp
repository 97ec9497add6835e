#include "viewer/command_line.h"

#include "viewer/log_files.h"

namespace quendar {

namespace {

// The output file an option names, or null for an option that names none.
QString* outputOption(ViewerCommand& command, const QString& option) {
    const std::pair<const char*, QString*> options[] = {{"--csv", &command.csvPath},
                                                        {"--csv-excel", &command.csvExcelPath},
                                                        {"--stats-csv", &command.statisticsCsvPath},
                                                        {"--pdf", &command.pdfPath},
                                                        {"--png", &command.pngPath},
                                                        {"--svg", &command.svgPath}};
    for (const auto& [name, target] : options) {
        if (option == QLatin1String(name)) {
            return target;
        }
    }
    return nullptr;
}

} // namespace

ViewerCommand parseViewerCommand(const QStringList& arguments,
                                 const std::vector<std::string>* raw) {
    ViewerCommand command;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (optionsEnd || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            command.files << arg;
            command.filePaths.push_back(
                raw != nullptr && static_cast<std::size_t>(i) < raw->size()
                    ? std::filesystem::path((*raw)[static_cast<std::size_t>(i)])
                    : nativePath(arg));
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnd = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            command.help = true;
        } else if (arg == QLatin1String("--version")) {
            command.version = true;
        } else if (arg == QLatin1String("--summary")) {
            command.summary = true;
        } else if (arg == QLatin1String("--follow")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                command.error = QStringLiteral("%1 braucht einen Dateinamen.").arg(arg);
                return command;
            }
            command.followPath = arguments[++i];
        } else if (QString* target = outputOption(command, arg)) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                command.error = QStringLiteral("%1 braucht einen Dateinamen.").arg(arg);
                return command;
            }
            *target = arguments[++i];
        } else {
            command.error = QStringLiteral("Unbekannte Option %1.").arg(arg);
            return command;
        }
    }
    const bool printsOnly = command.help || command.version;
    if (command.exportsOnly() && command.files.isEmpty() && !printsOnly) {
        command.error = QStringLiteral("Zum Exportieren fehlt mindestens eine Log-Datei.");
    }
    if (command.exportsOnly() && !command.followPath.isEmpty() && command.error.isEmpty()) {
        command.error = QStringLiteral("--follow braucht das Fenster und geht nicht mit einem "
                                       "Export zusammen.");
    }
    return command;
}

QString viewerHelpText() {
    return QStringLiteral(
        "Aufruf: quendar-auswertung [DATEI...] [--follow DATEI]\n"
        "        quendar-auswertung [--csv AUS] [--csv-excel AUS] [--stats-csv AUS] [--pdf AUS]\n"
        "                           [--png AUS] [--svg AUS] [--summary] DATEI...\n"
        "\n"
        "Quendar Auswertung zeigt die Log-Dateien der Messwert-Speicherung als Tabelle,\n"
        "als Diagramm der Geschwindigkeit je Messung (eine Linie je Datei), als Histogramm\n"
        "und als Statistik je Datei und je Maßstab und Messmethode.\n"
        "\n"
        "Ohne Export-Option öffnet sich das Fenster mit den genannten Dateien.\n"
        "  --follow DATEI   verfolgt eine Log-Datei, während Quendar sie schreibt\n"
        "Mit einer Export-Option entsteht kein Fenster:\n"
        "  --csv AUS        die Messungen als CSV (UTF-8, RFC 4180, Dezimalpunkt)\n"
        "  --csv-excel AUS  die Messungen als CSV für deutsche Tabellenkalkulationen\n"
        "                   (Semikolon, Dezimalkomma, UTF-8 mit BOM)\n"
        "  --stats-csv AUS  die Statistik als CSV (UTF-8, RFC 4180, Dezimalpunkt)\n"
        "  --pdf AUS        ein Bericht als PDF: Dateien, Diagramme und Statistik\n"
        "  --png AUS        das Diagramm als PNG (1200 x 800 Pixel)\n"
        "  --svg AUS        das Diagramm als SVG\n"
        "  --summary        eine kurze Zusammenfassung auf die Standardausgabe\n"
        "  -h, --help       diese Hilfe\n"
        "  --version        die Version\n"
        "\n"
        "Exit-Status: 0 fertig, 1 eine Ausgabedatei ist nicht schreibbar,\n"
        "2 eine Eingabe ist keine lesbare Log-Datei, eine Ausgabe ist zugleich Eingabe,\n"
        "der Speicher reicht nicht oder der Aufruf ist falsch.\n");
}

QString viewerVersionText() {
    return QStringLiteral("quendar-auswertung " QUENDAR_VERSION "\n");
}

} // namespace quendar
