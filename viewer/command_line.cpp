#include "viewer/command_line.h"

namespace quendar {

ViewerCommand parseViewerCommand(const QStringList& arguments) {
    ViewerCommand command;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (optionsEnd || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            command.files << arg;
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
        } else if (arg == QLatin1String("--csv") || arg == QLatin1String("--png") ||
                   arg == QLatin1String("--svg")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                command.error = QStringLiteral("%1 braucht einen Dateinamen.").arg(arg);
                return command;
            }
            QString& target = arg == QLatin1String("--csv")   ? command.csvPath
                              : arg == QLatin1String("--png") ? command.pngPath
                                                              : command.svgPath;
            target = arguments[++i];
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
        "        quendar-auswertung [--csv AUS] [--png AUS] [--svg AUS] [--summary] DATEI...\n"
        "\n"
        "Quendar Auswertung zeigt die Log-Dateien der Messwert-Speicherung als Tabelle,\n"
        "als Diagramm der Geschwindigkeit je Messung (eine Linie je Datei), als Histogramm\n"
        "und als Statistik je Datei und je Maßstab und Messmethode.\n"
        "\n"
        "Ohne Export-Option öffnet sich das Fenster mit den genannten Dateien.\n"
        "  --follow DATEI   verfolgt eine Log-Datei, während Quendar sie schreibt\n"
        "Mit einer Export-Option entsteht kein Fenster:\n"
        "  --csv AUS        die Messungen als CSV (UTF-8, RFC 4180, Dezimalpunkt)\n"
        "  --png AUS        das Diagramm als PNG (1200 x 800 Pixel)\n"
        "  --svg AUS        das Diagramm als SVG\n"
        "  --summary        eine kurze Zusammenfassung auf die Standardausgabe\n"
        "  -h, --help       diese Hilfe\n"
        "  --version        die Version\n"
        "\n"
        "Exit-Status: 0 fertig, 1 eine Ausgabedatei ist nicht schreibbar,\n"
        "2 eine Eingabe ist keine lesbare Log-Datei oder der Aufruf ist falsch.\n");
}

QString viewerVersionText() {
    return QStringLiteral("quendar-auswertung " QUENDAR_VERSION "\n");
}

} // namespace quendar
