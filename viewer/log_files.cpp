#include "viewer/log_files.h"

#include "core/text.h"
#include "viewer/report.h"
#include "viewer/save_file.h"
#include "viewer/speed_charts.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <new>
#include <system_error>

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
    return saveWhole(path, [&](QIODevice& file) {
        const auto size = static_cast<qint64>(bytes.size());
        return file.write(bytes.data(), size) == size;
    });
}

QString withSuffix(const QString& path, const QString& suffix) {
    if (path.isEmpty() || QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) == 0) {
        return path;
    }
    return path + QLatin1Char('.') + suffix;
}

std::filesystem::path nativePath(const QString& name) {
#ifdef _WIN32
    return std::filesystem::path(name.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

namespace {

// Bytes that are UTF-8 stay as they are; others are taken for Windows-1252.
QString shownName(const std::string& bytes) {
    const QByteArray raw = QByteArray::fromStdString(bytes);
    const QString text = QString::fromUtf8(raw);
    if (text.toUtf8() == raw) {
        return text;
    }
    return QString::fromStdString(cp1252ToUtf8(bytes));
}

} // namespace

QString shownPath(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return shownName(path.native());
#endif
}

std::vector<std::filesystem::path> droppedPaths(const QMimeData& mime) {
    std::vector<std::filesystem::path> paths;
#ifndef _WIN32
    const QString uriList = QStringLiteral("text/uri-list");
    if (mime.hasFormat(uriList)) {
        for (QByteArray line : mime.data(uriList).split('\n')) {
            line = line.trimmed();
            if (!line.startsWith("file:")) {
                continue; // a comment, or no local file
            }
            QByteArray path = line.mid(5);
            if (path.startsWith("//")) {
                // "file://host/path": the host is this machine, named or not.
                const qsizetype slash = path.indexOf('/', 2);
                if (slash < 0) {
                    continue;
                }
                path = path.mid(slash);
            }
            paths.emplace_back(QByteArray::fromPercentEncoding(path).toStdString());
        }
        return paths;
    }
#endif
    for (const QUrl& url : mime.urls()) {
        if (url.isLocalFile()) {
            paths.push_back(nativePath(url.toLocalFile()));
        }
    }
    return paths;
}

std::vector<NamedLog> loadLogs(FileSystem& files, const std::vector<std::filesystem::path>& paths,
                               QStringList& errors, const LoadProgress& progress) {
    std::vector<NamedLog> logs;
    for (const std::filesystem::path& path : paths) {
        const QString shown = shownPath(path);
        const PathKind kind = files.kind(path);
        if (kind == PathKind::Folder || kind == PathKind::Other) {
            // A device may never end and a pipe may never be written: only files are read.
            errors << QStringLiteral("„%1“ ist keine gewöhnliche Datei (sondern ein Ordner, ein "
                                     "Gerät oder eine Pipe) und wird nicht gelesen.")
                          .arg(shown);
            continue;
        }
        try {
            LogContents contents = readLogFile(files, path, progress);
            if (contents.status == LogReadStatus::Cancelled) {
                continue;
            }
            const QString error = logReadError(shown, contents.status);
            if (!error.isEmpty()) {
                errors << error;
                continue;
            }
            logs.push_back({shownPath(path.filename()).toStdString(), std::move(contents)});
        } catch (const std::bad_alloc&) {
            errors << QStringLiteral("„%1“ ist zu groß: Der Speicher reicht nicht, um die Datei "
                                     "zu lesen.")
                          .arg(shown);
        }
    }
    return logs;
}

std::vector<NamedLog> loadLogs(FileSystem& files, const QStringList& paths, QStringList& errors) {
    std::vector<std::filesystem::path> native;
    for (const QString& path : paths) {
        native.push_back(nativePath(path));
    }
    return loadLogs(files, native, errors);
}

int runExports(FileSystem& files, const ViewerCommand& command, FILE* out, FILE* err) {
    if (!command.error.isEmpty()) {
        print(err, QStringLiteral("quendar-auswertung: %1\n").arg(command.error));
        return 2;
    }
    // An export over one of its own inputs would destroy the log it reads.
    for (const QString& output : command.outputs()) {
        for (const std::filesystem::path& input : command.filePaths) {
            std::error_code error;
            if (std::filesystem::equivalent(nativePath(output), input, error)) {
                print(err, QStringLiteral("quendar-auswertung: „%1“ ist eine der Eingaben und wird "
                                          "nicht überschrieben.\n")
                               .arg(output));
                return 2;
            }
        }
    }
    QStringList errors;
    const std::vector<NamedLog> logs = loadLogs(files, command.filePaths, errors);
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
    if (!command.csvExcelPath.isEmpty() &&
        !writeExportFile(command.csvExcelPath, measurementsCsv(logs, CsvDialect::German))) {
        failed(command.csvExcelPath);
    }
    if (!command.statisticsCsvPath.isEmpty() &&
        !writeExportFile(command.statisticsCsvPath, statisticsCsv(logs, CsvDialect::Rfc4180))) {
        failed(command.statisticsCsvPath);
    }
    if (!command.pdfPath.isEmpty() && !saveReportPdf(logs, command.pdfPath)) {
        failed(command.pdfPath);
    }
    if (!command.pngPath.isEmpty() && !saveSpeedChartPng(logs, command.pngPath)) {
        failed(command.pngPath);
    }
    if (!command.svgPath.isEmpty() && !saveSpeedChartSvg(logs, command.svgPath)) {
        failed(command.svgPath);
    }
    if (command.summary) {
        const std::string text = summaryText(logs);
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
            print(err, QStringLiteral("quendar-auswertung: Die Zusammenfassung kann nicht "
                                      "geschrieben werden.\n"));
            status = 1;
        }
    }
    return status;
}

} // namespace quendar
