#include "viewer/command_line.h"

#include "viewer/speed_charts.h"

#include <QFile>
#include <QFileInfo>

namespace quendar {

namespace {

void print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

} // namespace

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
    return command;
}

QString viewerHelpText() {
    return QStringLiteral(
        "Aufruf: quendar-auswertung [DATEI...]\n"
        "        quendar-auswertung [--csv AUS] [--png AUS] [--svg AUS] [--summary] DATEI...\n"
        "\n"
        "Quendar Auswertung zeigt die Log-Dateien der Messwert-Speicherung als Tabelle,\n"
        "als Diagramm der Geschwindigkeit je Messung (eine Linie je Datei), als Histogramm\n"
        "und als Statistik je Datei und je Maßstab und Messmethode.\n"
        "\n"
        "Ohne Export-Option öffnet sich das Fenster mit den genannten Dateien.\n"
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

QString logReadError(const QString& path, LogReadStatus status) {
    switch (status) {
    case LogReadStatus::Ok:
        return {};
    case LogReadStatus::NotALog:
        return QStringLiteral("„%1“ ist keine Log-Datei der Messwert-Speicherung.").arg(path);
    case LogReadStatus::Unreadable:
        return QStringLiteral("„%1“ kann nicht gelesen werden.").arg(path);
    }
    return {};
}

bool writeExportFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const auto size = static_cast<qint64>(bytes.size());
    return file.write(bytes.data(), size) == size && file.flush();
}

std::vector<NamedLog> loadLogs(FileSystem& files, const QStringList& paths, QStringList& errors) {
    std::vector<NamedLog> logs;
    for (const QString& path : paths) {
        LogContents contents = readLogFile(files, QFile::encodeName(path).toStdString());
        const QString error = logReadError(path, contents.status);
        if (!error.isEmpty()) {
            errors << error;
            continue;
        }
        logs.push_back({QFileInfo(path).fileName().toStdString(), std::move(contents)});
    }
    return logs;
}

int runExports(FileSystem& files, const ViewerCommand& command, FILE* out, FILE* err) {
    if (!command.error.isEmpty()) {
        print(err, QStringLiteral("quendar-auswertung: %1\n").arg(command.error));
        return 2;
    }
    QStringList errors;
    const std::vector<NamedLog> logs = loadLogs(files, command.files, errors);
    if (!errors.isEmpty()) {
        for (const QString& e : errors) {
            print(err, QStringLiteral("quendar-auswertung: %1\n").arg(e));
        }
        return 2;
    }
    int status = 0;
    const auto failed = [&](const QString& path) {
        print(
            err,
            QStringLiteral("quendar-auswertung: „%1“ kann nicht geschrieben werden.\n").arg(path));
        status = 1;
    };
    if (!command.csvPath.isEmpty() && !writeExportFile(command.csvPath, measurementsCsv(logs))) {
        failed(command.csvPath);
    }
    if (!command.pngPath.isEmpty() && !saveSpeedChartPng(logs, command.pngPath)) {
        failed(command.pngPath);
    }
    if (!command.svgPath.isEmpty() && !saveSpeedChartSvg(logs, command.svgPath)) {
        failed(command.svgPath);
    }
    if (command.summary) {
        const std::string text = summaryText(logs);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fflush(out);
    }
    return status;
}

} // namespace quendar
