// The viewer offscreen: the PNG export of a fixture has the asked size and the series drawn in
// the plot area, the SVG holds the series, the exports run without a window with the promised
// exit codes, and the window shows the measurements, statistics and skipped lines of two logs,
// opened or dropped.

#include "log/log_format.h"
#include "platform/real_file_system.h"
#include "viewer/command_line.h"
#include "viewer/log_files.h"
#include "viewer/measurement_model.h"
#include "viewer/speed_charts.h"
#include "viewer/viewer_window.h"

#include <QChart>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMimeData>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cstdio>
#include <memory>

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
