// The viewer offscreen: the PNG export of a fixture has the asked size and the series drawn in
// the plot area, the SVG holds the series, the exports run without a window with the promised
// exit codes, write whole files or none and never over an input, the PDF report is a valid file
// with its pages and figures as text, names that are no UTF-8 open, and the window shows the
// measurements, statistics and skipped lines of two logs, opened or dropped, exports what it
// shows and only when it shows something.

#include "core/text.h"
#include "log/log_format.h"
#include "platform/real_file_system.h"
#include "viewer/command_line.h"
#include "viewer/log_files.h"
#include "viewer/measurement_model.h"
#include "viewer/save_file.h"
#include "viewer/speed_charts.h"
#include "viewer/viewer_window.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMimeData>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>

namespace quendar {

namespace {

const DateTime kAt{2013, 5, 3, 9, 7, 31};

std::string fixtureLog(std::initializer_list<float> speeds, bool broken = false) {
    std::string bytes = logStartLine(kAt) + logHeaderLine();
    for (const float s : speeds) {
        bytes += logDataLine(kAt, {"1:87", "Messung Originalgeschwindigkeit", 500, 1800.0f, s});
    }
    if (broken) {
        bytes += "03.05.2013\t09:07:40\t1:87\tx\t50,0\t1800,0\t66.9\r\n";
    }
    return bytes + logEndLine(kAt);
}

void writeBytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Pixels inside `area` whose colour is within a small distance of `color` (antialiasing blends
// the edges of a line, its middle keeps the pen colour).
int pixelsOf(const QImage& image, const QRectF& area, const QColor& color) {
    int count = 0;
    const QRect box = area.toAlignedRect().intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <
                40) {
                ++count;
            }
        }
    }
    return count;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text a PDF shows, glyph by glyph in drawing order: each font's ToUnicode map read, every
// content stream inflated and its hex strings mapped through the font selected before them.
// Enough for the files Qt's PDF writer makes; no general PDF reader.
QString pdfText(const QByteArray& pdf) {
    std::map<int, QByteArray> objects;
    static const QRegularExpression objectStart(QStringLiteral("(?:^|\n)(\\d+) 0 obj"));
    auto it = objectStart.globalMatch(QString::fromLatin1(pdf));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype begin = m.capturedEnd();
        objects[m.captured(1).toInt()] = pdf.mid(begin, pdf.indexOf("endobj", begin) - begin);
    }
    const auto streamOf = [](const QByteArray& object) {
        const qsizetype begin = object.indexOf("stream\n") + 7;
        const QByteArray raw = object.mid(begin, object.lastIndexOf("endstream") - begin);
        if (!object.contains("FlateDecode")) {
            return raw;
        }
        QByteArray sized(4, '\0');
        const quint32 guess = static_cast<quint32>(raw.size()) * 20 + 4096;
        for (int i = 0; i < 4; ++i) {
            sized[i] = static_cast<char>((guess >> (24 - 8 * i)) & 0xFF);
        }
        return qUncompress(sized + raw);
    };
    // Font object number -> glyph code -> text.
    std::map<int, std::map<uint, QString>> fonts;
    static const QRegularExpression toUnicode(QStringLiteral("/ToUnicode (\\d+) 0 R"));
    static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]+)>"));
    for (const auto& [number, object] : objects) {
        const QRegularExpressionMatch m = toUnicode.match(QString::fromLatin1(object));
        if (!m.hasMatch()) {
            continue;
        }
        const QString cmap = QString::fromLatin1(streamOf(objects[m.captured(1).toInt()]));
        for (const QString& line : cmap.split(QLatin1Char('\n'))) {
            QList<uint> values;
            auto h = hex.globalMatch(line);
            while (h.hasNext()) {
                values << h.next().captured(1).toUInt(nullptr, 16);
            }
            if (values.size() < 3 || line.contains(QLatin1String("codespace"))) {
                continue;
            }
            for (uint code = values[0]; code <= values[1]; ++code) {
                const qsizetype at = line.contains(QLatin1Char('[')) ? 2 + (code - values[0]) : 2;
                const uint unicode = line.contains(QLatin1Char('['))
                                         ? values.value(at)
                                         : values[2] + (code - values[0]);
                fonts[number][code] = QString(QChar(static_cast<char16_t>(unicode)));
            }
        }
    }
    QString text;
    static const QRegularExpression token(
        QStringLiteral("/F(\\d+) [\\d.]+ Tf|<([0-9A-Fa-f]+)> Tj"));
    for (const auto& [number, object] : objects) {
        if (!object.contains("stream") || object.contains("/ToUnicode") ||
            object.contains("/Subtype")) {
            continue;
        }
        const QString content = QString::fromLatin1(streamOf(object));
        int font = 0;
        auto t = token.globalMatch(content);
        while (t.hasNext()) {
            const QRegularExpressionMatch m = t.next();
            if (m.capturedLength(1) > 0) {
                font = m.captured(1).toInt();
                continue;
            }
            const QString codes = m.captured(2);
            for (qsizetype i = 0; i + 4 <= codes.size(); i += 4) {
                text += fonts[font][codes.mid(i, 4).toUInt(nullptr, 16)];
            }
        }
    }
    return text;
}

// Dropped data as the platform hands it over: the URI list's bytes as they came (QMimeData's own
// setData would turn them into QUrls first).
class PlatformDrop final : public QMimeData {
public:
    explicit PlatformDrop(QByteArray uriList) : m_uriList(std::move(uriList)) {}
    [[nodiscard]] bool hasFormat(const QString& type) const override {
        return type == QLatin1String("text/uri-list");
    }
    [[nodiscard]] QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }

protected:
    [[nodiscard]] QVariant retrieveData(const QString& type, QMetaType) const override {
        return hasFormat(type) ? QVariant(m_uriList) : QVariant();
    }

private:
    QByteArray m_uriList;
};

// Reads like the real file system, but no memory is left for reading.
class NoMemoryFileSystem final : public FileSystem {
public:
    std::optional<std::string> readFile(const std::filesystem::path& p, std::size_t n) override {
        return real.readFile(p, n);
    }
    ChunkRead readChunks(const std::filesystem::path&, const ChunkSink&) override {
        throw std::bad_alloc();
    }
    std::unique_ptr<WritableFile> createFile(const std::filesystem::path& p, FileSharing s,
                                             OpenFailure* f) override {
        return real.createFile(p, s, f);
    }
    std::unique_ptr<WritableFile> openFile(const std::filesystem::path& p, FileSharing s,
                                           OpenFailure* f) override {
        return real.openFile(p, s, f);
    }
    bool replace(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return real.replace(a, b);
    }
    bool remove(const std::filesystem::path& p) override { return real.remove(p); }
    PathKind kind(const std::filesystem::path& p) override { return real.kind(p); }
    std::optional<std::filesystem::perms> permissions(const std::filesystem::path& p) override {
        return real.permissions(p);
    }
    bool setPermissions(const std::filesystem::path& p, std::filesystem::perms s) override {
        return real.setPermissions(p, s);
    }
    std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& p) override {
        return real.linkTarget(p);
    }

private:
    RealFileSystem real;
};

} // namespace

class ViewerTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_a = m_dir.filePath(QStringLiteral("lok_a.log"));
        m_b = m_dir.filePath(QStringLiteral("lok_b.log"));
        writeBytes(m_a, fixtureLog({20.0f, 60.0f, 40.0f, 80.0f, 30.0f}));
        writeBytes(m_b, fixtureLog({70.0f, 50.0f, 90.0f}, true));
    }

    void pngHasTheSizeAndBothSeries() {
        QStringList errors;
        const std::vector<NamedLog> logs = loadLogs(m_files, {m_a, m_b}, errors);
        QVERIFY(errors.isEmpty());
        const QString png = m_dir.filePath(QStringLiteral("chart.png"));
        const QSize size(640, 480);
        QVERIFY(saveSpeedChartPng(logs, png, size));

        QImage image(png);
        QCOMPARE(image.size(), size);
        // The plot area of the same chart laid out at the same size.
        std::unique_ptr<QChart> chart(buildSpeedChart(logs));
        (void)renderChart(*chart, size);
        const QRectF plot = chart->plotArea();
        QVERIFY(plot.width() > size.width() / 2 && plot.height() > size.height() / 3);
        QVERIFY(pixelsOf(image, plot, seriesColor(0)) > 100);
        QVERIFY(pixelsOf(image, plot, seriesColor(1)) > 100);

        // Without measurements nothing of the series colours is in the plot area: the count
        // above sees the lines, not the frame.
        std::unique_ptr<QChart> empty(buildSpeedChart({}));
        const QImage blank = renderChart(*empty, size);
        QCOMPARE(pixelsOf(blank, empty->plotArea(), seriesColor(0)), 0);
    }

    void svgHoldsTheSeries() {
        QStringList errors;
        const QString svg = m_dir.filePath(QStringLiteral("chart.svg"));
        QVERIFY(saveSpeedChartSvg(loadLogs(m_files, {m_a}, errors), svg));
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains(seriesColor(0).name().toLatin1()));
    }

    void exportsWithoutWindow() {
        const QString csv = m_dir.filePath(QStringLiteral("out.csv"));
        const QString png = m_dir.filePath(QStringLiteral("out.png"));
        const QString svg = m_dir.filePath(QStringLiteral("out.svg"));
        std::FILE* out = std::tmpfile();
        QVERIFY(out != nullptr);
        const ViewerCommand command = parseViewerCommand(
            {QStringLiteral("--csv"), csv, QStringLiteral("--png"), png, QStringLiteral("--svg"),
             svg, QStringLiteral("--summary"), m_a, m_b});
        QVERIFY(command.error.isEmpty());
        QCOMPARE(runExports(m_files, command, out, stderr), 0);
        QFile csvFile(csv);
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        // Header and 5 + 3 records, each ending in CR LF.
        QCOMPARE(csvFile.readAll().count("\r\n"), 9);
        QCOMPARE(QImage(png).size(), kExportSize);
        QVERIFY(QFile::exists(svg));
        std::rewind(out);
        char buffer[4096] = {};
        const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
        std::fclose(out);
        const QByteArray summary(buffer, static_cast<qsizetype>(n));
        QVERIFY(summary.startsWith("Datei lok_a.log\r\n"));
        QVERIFY(summary.contains("Zeile 6 übersprungen"));
    }

    void exitCodes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::newRow("missing input")
            << QStringList{QStringLiteral("--summary"), QStringLiteral("/nonexistent/x.log")} << 2;
        QTest::newRow("folder") << QStringList{QStringLiteral("--summary"), QDir::tempPath()} << 2;
        QTest::newRow("no input") << QStringList{QStringLiteral("--summary")} << 2;
        QTest::newRow("no output name") << QStringList{QStringLiteral("--csv")} << 2;
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--odt"), QStringLiteral("x")} << 2;
        QTest::newRow("no name for --pdf") << QStringList{QStringLiteral("--pdf")} << 2;
        QTest::newRow("unwritable output")
            << QStringList{QStringLiteral("--csv"), QStringLiteral("/nonexistent/out.csv")} << 1;
    }

    void exitCodes() {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        if (code == 1) {
            arguments << m_a;
        }
        std::FILE* sink = std::tmpfile();
        QCOMPARE(runExports(m_files, parseViewerCommand(arguments), sink, sink), code);
        std::fclose(sink);
    }

    // An output that is one of the inputs is refused before anything is written, also through
    // another name for the same file.
    void outputThatIsAnInputIsRefused_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("viaLink");
        for (const char* option :
             {"--png", "--svg", "--csv", "--csv-excel", "--stats-csv", "--pdf"}) {
            QTest::newRow(option) << QString::fromLatin1(option) << false;
        }
        QTest::newRow("--csv via a link") << QStringLiteral("--csv") << true;
    }

    void outputThatIsAnInputIsRefused() {
        QFETCH(QString, option);
        QFETCH(bool, viaLink);
        const QByteArray before = readAll(m_a);
        QString output = m_a;
        if (viaLink) {
            output = m_dir.filePath(QStringLiteral("link.log"));
            QVERIFY(QFile::link(m_a, output));
        }
        std::FILE* sink = std::tmpfile();
        QCOMPARE(runExports(m_files, parseViewerCommand({option, output, m_b, m_a}), sink, sink),
                 2);
        std::fclose(sink);
        QCOMPARE(readAll(m_a), before);
    }

    // A full disk is an error, not a cut-off file reported as done.
    void fullDiskIsAnError() {
        QStringList errors;
        const std::vector<NamedLog> logs = loadLogs(m_files, {m_a}, errors);
        const QString full = QStringLiteral("/dev/full");
        if (!QFile::exists(full)) {
            QSKIP("no /dev/full here");
        }
        QVERIFY(!saveSpeedChartSvg(logs, full));
        QVERIFY(!saveSpeedChartPng(logs, full));
        QVERIFY(!writeExportFile(full, measurementsCsv(logs)));
        // The device is written through, never replaced by a file renamed over it.
        QVERIFY(!QFileInfo(full).isFile());
        std::FILE* out = std::fopen("/dev/full", "w");
        QVERIFY(out != nullptr);
        std::FILE* err = std::tmpfile();
        QCOMPARE(
            runExports(m_files, parseViewerCommand({QStringLiteral("--summary"), m_a}), out, err),
            1);
        std::fclose(out);
        std::fclose(err);
    }

    // A failed export leaves the good file that was there, and no temporary file beside it.
    void failedExportKeepsTheOldFile() {
        const QString path = m_dir.filePath(QStringLiteral("keep.csv"));
        QVERIFY(writeExportFile(path, "good\r\n"));
        QVERIFY(!saveWhole(path, [](QIODevice& file) {
            file.write("half");
            return false;
        }));
        QCOMPARE(readAll(path), QByteArray("good\r\n"));
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("keep*")}, QDir::Files),
                 QStringList{QStringLiteral("keep.csv")});
    }

    // Both CSV kinds and the statistics from the command line.
    void spreadsheetExports() {
        const QString excel = m_dir.filePath(QStringLiteral("excel.csv"));
        const QString stats = m_dir.filePath(QStringLiteral("stats.csv"));
        std::FILE* sink = std::tmpfile();
        QCOMPARE(runExports(m_files,
                            parseViewerCommand({QStringLiteral("--csv-excel"), excel,
                                                QStringLiteral("--stats-csv"), stats, m_a}),
                            sink, sink),
                 0);
        std::fclose(sink);
        const QByteArray e = readAll(excel);
        QVERIFY(e.startsWith("\xEF\xBB\xBF"
                             "Datei;Zeile;Datum;"));
        QVERIFY(e.contains(";03.05.2013;09:07:31;1:87;"));
        QVERIFY(e.contains(";20,0;12,4\r\n"));
        // Values 20, 60, 40, 80, 30: mean 46, median 40, deviation sqrt(580).
        QVERIFY(readAll(stats).contains("lok_a.log,alle,alle,5,20.0,46.000,40.0,80.0,24.1\r\n"));
    }

    // The report: a PDF whose cross-reference table points at its objects, three A4 pages
    // (files and speed chart, histogram, statistics), numbered, with the figures as text.
    void pdfReport() {
        const QString pdf = m_dir.filePath(QStringLiteral("bericht.pdf"));
        std::FILE* sink = std::tmpfile();
        QCOMPARE(runExports(m_files, parseViewerCommand({QStringLiteral("--pdf"), pdf, m_a, m_b}),
                            sink, sink),
                 0);
        std::fclose(sink);
        const QByteArray bytes = readAll(pdf);
        QVERIFY(bytes.startsWith("%PDF-1."));
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
        const qsizetype xref = bytes.lastIndexOf("\nxref\n");
        QVERIFY(xref > 0);
        const QList<QByteArray> xrefLines = bytes.mid(xref + 6).split('\n');
        const int count = xrefLines[0].split(' ')[1].toInt();
        QVERIFY(count > 10);
        for (int i = 1; i < count; ++i) {
            const QList<QByteArray> entry = xrefLines[i + 1].trimmed().split(' ');
            QCOMPARE(entry.size(), 3);
            if (entry[2] == "n") {
                QVERIFY(
                    bytes.mid(entry[0].toLongLong()).startsWith(QByteArray::number(i) + " 0 obj"));
            }
        }
        QCOMPARE(bytes.count("/Type /Page\n"), 3);
        QVERIFY(bytes.contains("/MediaBox [0 0 595"));
        // Qt's font subsets map the space glyph back to a TAB.
        const QString text = pdfText(bytes).replace(QLatin1Char('\t'), QLatin1Char(' '));
        QVERIFY2(text.contains(QStringLiteral("Quendar Auswertung – Bericht")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("lok_b.log: 3 Messungen, 1 übersprungene Zeilen")));
        QVERIFY(text.contains(QStringLiteral("Standardabweichung")));
        QVERIFY(text.contains(QStringLiteral("lok_a.logallealle520,046,00040,080,024,1")));
        QVERIFY(text.contains(QStringLiteral("Seite 3 von 3")));
    }

    // A name made on Windows (Windows-1252 "ß") is no UTF-8: it opens from the command line and
    // by drag and drop, and is shown as it was meant.
    void namesThatAreNoUtf8Open() {
#ifdef _WIN32
        QSKIP("Windows names are UTF-16");
#else
        const std::string raw = QFile::encodeName(m_dir.path()).toStdString() + "/Me\xDF"
                                                                                "fahrt.log";
        {
            std::ofstream out(raw, std::ios::binary);
            out << fixtureLog({33.0f});
        }
        const std::vector<std::string> arguments = {"--csv", "", raw};
        const QString csv = m_dir.filePath(QStringLiteral("names.csv"));
        const ViewerCommand command = parseViewerCommand(
            {QStringLiteral("--csv"), csv, QString::fromLocal8Bit(raw.c_str())}, &arguments);
        std::FILE* sink = std::tmpfile();
        QCOMPARE(runExports(m_files, command, sink, sink), 0);
        std::fclose(sink);
        QVERIFY(readAll(csv).contains("\r\nMeßfahrt.log,3,"));

        ViewerWindow window(m_files);
        // As a file manager hands it over: the name's bytes percent-encoded, one URI a line.
        const PlatformDrop mime("# dropped\r\nfile://" +
                                QByteArray::fromStdString(raw).toPercentEncoding("/") + "\r\n");
        const std::vector<std::filesystem::path> dropped = droppedPaths(mime);
        QCOMPARE(dropped.size(), std::size_t{1});
        QCOMPARE(dropped[0].native(), raw);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject&>(window).event(&drop);
        QCOMPARE(window.logs().size(), std::size_t{1});
        QCOMPARE(window.logs()[0].name, std::string("Meßfahrt.log"));
        // The temporary folder cannot name it to remove it.
        std::filesystem::remove(raw);
#endif
    }

    // Only regular files are read; a device, pipe or folder gets its own message.
    void onlyRegularFilesAreRead() {
        QStringList errors;
        QVERIFY(loadLogs(m_files, {QDir::tempPath()}, errors).empty());
#ifndef _WIN32
        QVERIFY(loadLogs(m_files, {QStringLiteral("/dev/zero")}, errors).empty());
#endif
        for (const QString& e : errors) {
            QVERIFY2(e.contains(QStringLiteral("keine gewöhnliche Datei")), qPrintable(e));
        }
        // Cancelled reading leaves the file out without a message.
        QStringList none;
        QVERIFY(loadLogs(m_files, std::vector<std::filesystem::path>{nativePath(m_a)}, none,
                         [](std::uint64_t) { return false; })
                    .empty());
        QVERIFY(none.isEmpty());
    }

    // Out of memory while reading is a message, not an abort.
    void noMemoryIsAMessage() {
        NoMemoryFileSystem files;
        QStringList errors;
        QVERIFY(loadLogs(files, {m_a}, errors).empty());
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].contains(QStringLiteral("Speicher")));
    }

    void notALogWritesNothing() {
        const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
        writeBytes(text, "Lok 12 neu geschmiert\r\n");
        const QString csv = m_dir.filePath(QStringLiteral("none.csv"));
        std::FILE* sink = std::tmpfile();
        QCOMPARE(runExports(m_files, parseViewerCommand({QStringLiteral("--csv"), csv, m_a, text}),
                            sink, sink),
                 2);
        std::fclose(sink);
        QVERIFY(!QFile::exists(csv));
    }

    void windowShowsTwoLogs() {
        ViewerWindow window(m_files);
        QVERIFY(window.openFiles({m_a, m_b}, false).isEmpty());
        QCOMPARE(window.logs().size(), std::size_t{2});
        auto* table = window.findChild<QTableView*>(QStringLiteral("measurements"));
        QVERIFY(table != nullptr);
        QCOMPARE(table->model()->rowCount(), 8);
        const QModelIndex speed = table->model()->index(0, MeasurementModel::Kmh);
        QCOMPARE(table->model()->data(speed).toString(), QStringLiteral("20,0"));
        const QModelIndex mph = table->model()->index(0, MeasurementModel::Mph);
        QCOMPARE(table->model()->data(mph).toString(), QStringLiteral("12,4"));
        // One "all" row and one group row per file.
        QCOMPARE(window.findChild<QTableWidget*>(QStringLiteral("statistics"))->rowCount(), 4);
        auto* skipped = window.findChild<QListWidget*>(QStringLiteral("skipped"));
        QCOMPARE(skipped->count(), 1);
        QVERIFY(skipped->item(0)->text().startsWith(QStringLiteral("lok_b.log, Zeile 6: ")));

        const QStringList errors =
            window.openFiles({m_dir.filePath(QStringLiteral("missing.log"))}, false);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].contains(QStringLiteral("kann nicht gelesen werden")));
        QCOMPARE(window.logs().size(), std::size_t{2});
        // A file already shown is not shown twice.
        QVERIFY(window.openFiles({m_a}, false).isEmpty());
        QCOMPARE(table->model()->rowCount(), 8);
    }

    // Every export waits for a log; with one shown each writes the chart or table in front, under
    // the name typed plus the extension of its format.
    void windowExports() {
        ViewerWindow window(m_files);
        QString typed;
        window.setSaveNameChooser([&](const QString&, const QString&) { return typed; });
        const QStringList actions = {
            QStringLiteral("exportPng"),           QStringLiteral("exportSvg"),
            QStringLiteral("exportCsv"),           QStringLiteral("exportCsvExcel"),
            QStringLiteral("exportStatisticsCsv"), QStringLiteral("exportPdf"),
            QStringLiteral("printReport"),         QStringLiteral("exportSummary")};
        const auto action = [&](const QString& name) { return window.findChild<QAction*>(name); };
        for (const QString& name : actions) {
            QVERIFY2(action(name) != nullptr, qPrintable(name));
            QVERIFY2(!action(name)->isEnabled(), qPrintable(name));
        }
        QVERIFY(window.openFiles({m_a, m_b}, false).isEmpty());
        for (const QString& name : actions) {
            QVERIFY2(action(name)->isEnabled(), qPrintable(name));
        }
        const QStringList suffixes = {QStringLiteral("png"),
                                      QStringLiteral("svg"),
                                      QStringLiteral("csv"),
                                      QStringLiteral("csv"),
                                      QStringLiteral("csv"),
                                      QStringLiteral("pdf"),
                                      QString(),
                                      QStringLiteral("txt")};
        for (int i = 0; i < actions.size(); ++i) {
            if (suffixes[i].isEmpty()) {
                continue;
            }
            typed = m_dir.filePath(QStringLiteral("gui_") + actions[i]);
            action(actions[i])->trigger();
            QVERIFY2(QFile::exists(typed + QLatin1Char('.') + suffixes[i]), qPrintable(typed));
        }
        // A name with the extension keeps it, whatever its case.
        typed = m_dir.filePath(QStringLiteral("upper.PNG"));
        action(QStringLiteral("exportPng"))->trigger();
        QVERIFY(QFile::exists(typed));
        QVERIFY(!QFile::exists(typed + QStringLiteral(".png")));

        // A shown log is never overwritten: the window says so (the box is closed here) and
        // writes nothing.
        const QByteArray log = readAll(m_a);
        typed = m_a;
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                box->close();
            }
        });
        action(QStringLiteral("exportCsv"))->trigger();
        QCOMPARE(readAll(m_a), log);

        // The histogram tab exports the histogram.
        window.findChild<QTabWidget*>(QStringLiteral("charts"))->setCurrentIndex(1);
        typed = m_dir.filePath(QStringLiteral("hist_gui"));
        action(QStringLiteral("exportPng"))->trigger();
        const QImage exported =
            QImage(typed + QStringLiteral(".png")).convertToFormat(QImage::Format_ARGB32);
        std::unique_ptr<QChart> histogram(buildHistogramChart(window.logs()));
        std::unique_ptr<QChart> speed(buildSpeedChart(window.logs()));
        QCOMPARE(exported,
                 renderChart(*histogram, kExportSize).convertToFormat(QImage::Format_ARGB32));
        QVERIFY(exported !=
                renderChart(*speed, kExportSize).convertToFormat(QImage::Format_ARGB32));

        for (QAction* a : window.findChildren<QAction*>()) {
            if (a->text().contains(QStringLiteral("schließen"))) {
                a->trigger();
            }
        }
        QVERIFY(window.logs().empty());
        for (const QString& name : actions) {
            QVERIFY2(!action(name)->isEnabled(), qPrintable(name));
        }
    }

    // A large log is read with a progress dialog whose Abbrechen stops reading; the window
    // keeps handling events meanwhile (the timer that presses Abbrechen runs during reading).
    void largeLogShowsProgressAndCancels() {
        const QString big = m_dir.filePath(QStringLiteral("big.log"));
        std::string bytes = logStartLine(kAt) + logHeaderLine();
        const std::string line =
            logDataLine(kAt, {"1:87", "Messung Originalgeschwindigkeit", 500, 1800.0f, 50.0f});
        std::size_t count = 0;
        for (; bytes.size() < std::size_t{6} * 1024 * 1024; ++count) {
            bytes += line;
        }
        writeBytes(big, bytes);
        ViewerWindow window(m_files);
        bool cancelled = false;
        QTimer::singleShot(0, &window, [&] {
            if (auto* progress = window.findChild<QProgressDialog*>()) {
                progress->cancel();
                cancelled = true;
            }
        });
        QVERIFY(window.openFiles({big}, false).isEmpty());
        QVERIFY(cancelled);
        QVERIFY(window.logs().empty());
        QVERIFY(window.openFiles({big}, false).isEmpty());
        QCOMPARE(window.logs().size(), std::size_t{1});
        QCOMPARE(window.logs()[0].contents.measurements.size(), count);
    }

    // The statistics table: units in the titles, counts whole, one decimal for speeds and three
    // for the mean.
    void statisticsColumns() {
        ViewerWindow window(m_files);
        QVERIFY(window.openFiles({m_a}, false).isEmpty());
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("statistics"));
        QCOMPARE(table->horizontalHeaderItem(4)->text(), QStringLiteral("Minimum in km/h"));
        QCOMPARE(table->horizontalHeaderItem(8)->text(),
                 QStringLiteral("Standardabweichung in km/h"));
        QStringList row;
        for (int c = 3; c < table->columnCount(); ++c) {
            row << table->item(0, c)->text();
        }
        QCOMPARE(row, (QStringList{QStringLiteral("5"), QStringLiteral("20,0"),
                                   QStringLiteral("46,000"), QStringLiteral("40,0"),
                                   QStringLiteral("80,0"), QStringLiteral("24,1")}));
    }

    // The status bar says how the texts were read; the about box names the program, its
    // version, licence and folders; the window has an icon.
    void encodingAboutAndIcon() {
        const QString utf8Log = m_dir.filePath(QStringLiteral("utf8.log"));
        writeBytes(utf8Log, "\xEF\xBB\xBF" + cp1252ToUtf8(fixtureLog({12.0f})));
        ViewerWindow window(m_files);
        QVERIFY(window.openFiles({utf8Log}, false).isEmpty());
        QCOMPARE(window.logs()[0].contents.skippedCount(), std::size_t{0});
        QVERIFY2(window.statusBar()->currentMessage().contains(
                     QStringLiteral("gelesen als UTF-8 mit BOM")),
                 qPrintable(window.statusBar()->currentMessage()));
        const QString about = window.aboutText();
        QVERIFY(about.contains(QStringLiteral("Quendar Auswertung " QUENDAR_VERSION)));
        QVERIFY(about.contains(QStringLiteral("GPL-3.0-or-later")));
        QVERIFY(about.contains(QStringLiteral("Programm: ")));
        QVERIFY(!about.contains(QStringLiteral("Aufruf:")));
        QVERIFY(!window.windowIcon().isNull());
    }

    void droppedFilesOpen() {
        ViewerWindow window(m_files);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(m_a), QUrl::fromLocalFile(m_b)});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Straight to the window's handler: without a real drag, the application delivers a
        // drop to no widget.
        static_cast<QObject&>(window).event(&drop);
        QCOMPARE(window.logs().size(), std::size_t{2});
        QCOMPARE(window.logs()[1].name, std::string("lok_b.log"));
    }

private:
    QTemporaryDir m_dir;
    RealFileSystem m_files;
    QString m_a;
    QString m_b;
};

} // namespace quendar

QTEST_MAIN(quendar::ViewerTest)
#include "viewer_test.moc"
