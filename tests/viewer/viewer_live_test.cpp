// The window following a log while it is written: new rows as the lines come, a half-written
// line held back, the newest row in view, a new session at the same path, a vanished file, and
// the command line's --follow.

#include "log/log_format.h"
#include "platform/real_file_system.h"
#include "viewer/command_line.h"
#include "viewer/live_log.h"
#include "viewer/measurement_model.h"
#include "viewer/viewer_window.h"

#include <QChart>
#include <QChartView>
#include <QFile>
#include <QLineSeries>
#include <QListWidget>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

namespace quendar {

namespace {

std::string dataLine(int second, float speed) {
    return logDataLine({2013, 5, 3, 9, 8, second},
                       {"1:87", "Messung Originalgeschwindigkeit", 500, 1800.0f, speed});
}
std::string sessionStart(int minute) {
    return logStartLine({2013, 5, 3, 9, minute, 0}) + logHeaderLine();
}

void append(const QString& path, const std::string& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
             static_cast<qint64>(bytes.size()));
}

QStringList speeds(const QTableView& table) {
    QStringList out;
    for (int row = 0; row < table.model()->rowCount(); ++row) {
        out << table.model()->index(row, MeasurementModel::Kmh).data().toString();
    }
    return out;
}

} // namespace

/// Brings the tab holding `widget` to the front; its tab widget, or null.
QTabWidget* showTabOf(QWidget* widget) {
    for (QWidget* page = widget; page != nullptr; page = page->parentWidget()) {
        QWidget* stack = page->parentWidget();
        if (auto* tabs =
                qobject_cast<QTabWidget*>(stack != nullptr ? stack->parentWidget() : nullptr)) {
            tabs->setCurrentWidget(page);
            return tabs;
        }
    }
    return nullptr;
}

class ViewerLiveTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("live.log"));
        QFile::remove(m_path);
    }

    void rowsComeAsLinesAreWritten() {
        append(m_path, sessionStart(8));
        ViewerWindow window(m_files);
        window.resize(800, 500);
        window.show();
        window.followFile(m_path);
        auto* table = window.findChild<QTableView*>(QStringLiteral("measurements"));
        QCOMPARE(table->model()->rowCount(), 0);

        QStringList expected;
        for (int i = 0; i < 40; ++i) {
            append(m_path, dataLine(i, 10.0f + static_cast<float>(i)));
            expected << QStringLiteral("%1,0").arg(10 + i);
        }
        QTRY_COMPARE(speeds(*table), expected);
        // The newest row stays in view.
        QScrollBar* bar = table->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        // The speed chart follows, and the statistics once they are looked at: the "all" row
        // and the one group.
        auto* speedView = window.findChild<QChartView*>(QStringLiteral("speedChart"));
        QVERIFY(speedView != nullptr);
        QCOMPARE(speedView->chart()->series().size(), 1);
        auto* speedSeries = qobject_cast<QLineSeries*>(speedView->chart()->series().front());
        QVERIFY(speedSeries != nullptr);
        QCOMPARE(speedSeries->count(), 40);
        auto* statistics = window.findChild<QTableWidget*>(QStringLiteral("statistics"));
        QTabWidget* lower = showTabOf(statistics);
        QVERIFY(lower != nullptr);
        QCOMPARE(statistics->rowCount(), 2);
        QCOMPARE(statistics->item(0, 3)->text(), QStringLiteral("40"));
        lower->setCurrentIndex(0);

        // A half-written line waits for its line end, then shows once.
        const std::string line = dataLine(50, 99.9f);
        append(m_path, line.substr(0, 25));
        QTest::qWait(2 * LiveLog::kFallbackMs);
        QCOMPARE(table->model()->rowCount(), 40);
        append(m_path, line.substr(25));
        expected << QStringLiteral("99,9");
        QTRY_COMPARE(speeds(*table), expected);
        // The half line was never read as a broken one.
        QCOMPARE(window.findChild<QListWidget*>(QStringLiteral("skipped"))->count(), 0);
    }

    void aNewSessionReplacesTheRowsAndAVanishedFileKeepsThem() {
        append(m_path, sessionStart(8) + dataLine(1, 20.0f) + dataLine(2, 30.0f));
        ViewerWindow window(m_files);
        window.followFile(m_path);
        auto* table = window.findChild<QTableView*>(QStringLiteral("measurements"));
        QTRY_COMPARE(table->model()->rowCount(), 2);

        QVERIFY(QFile::remove(m_path));
        QTRY_VERIFY(window.statusBar()->currentMessage().contains(QStringLiteral("fehlt")));
        QCOMPARE(table->model()->rowCount(), 2);

        append(m_path, sessionStart(9) + dataLine(3, 45.0f));
        QTRY_COMPARE(speeds(*table), QStringList{QStringLiteral("45,0")});
        QVERIFY(window.statusBar()->currentMessage().contains(QStringLiteral("neue Speicherung")));
        QCOMPARE(window.logs().size(), std::size_t{1});
    }

    void followingAShownFileShowsItOnce() {
        append(m_path, sessionStart(8) + dataLine(1, 20.0f));
        ViewerWindow window(m_files);
        QVERIFY(window.openFiles({m_path}, false).isEmpty());
        window.followFile(m_path);
        auto* table = window.findChild<QTableView*>(QStringLiteral("measurements"));
        QTRY_COMPARE(table->model()->rowCount(), 1);
        QCOMPARE(window.logs().size(), std::size_t{1});
        // Opening it again while it is followed adds nothing either.
        QVERIFY(window.openFiles({m_path}, false).isEmpty());
        QCOMPARE(table->model()->rowCount(), 1);
    }

    void commandLineFollow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("follow");
        QTest::addColumn<bool>("error");
        QTest::newRow("file") << QStringList{QStringLiteral("--follow"), QStringLiteral("a.log")}
                              << QStringLiteral("a.log") << false;
        QTest::newRow("with others")
            << QStringList{QStringLiteral("b.log"), QStringLiteral("--follow"),
                           QStringLiteral("a.log")}
            << QStringLiteral("a.log") << false;
        QTest::newRow("no name") << QStringList{QStringLiteral("--follow")} << QString() << true;
        QTest::newRow("with an export")
            << QStringList{QStringLiteral("--follow"), QStringLiteral("a.log"),
                           QStringLiteral("--summary"), QStringLiteral("b.log")}
            << QStringLiteral("a.log") << true;
    }

    void commandLineFollow() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, follow);
        QFETCH(bool, error);
        const ViewerCommand command = parseViewerCommand(arguments);
        QCOMPARE(command.followPath, follow);
        QCOMPARE(!command.error.isEmpty(), error);
        QVERIFY(!command.files.contains(QStringLiteral("a.log")));
    }

private:
    QTemporaryDir m_dir;
    RealFileSystem m_files;
    QString m_path;
};

} // namespace quendar

QTEST_MAIN(quendar::ViewerLiveTest)
#include "viewer_live_test.moc"
