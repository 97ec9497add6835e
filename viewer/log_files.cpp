#include "viewer/log_files.h"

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
