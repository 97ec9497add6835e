// Looking closer in the window: the filter bar narrows charts and statistics, the speed chart's
// x axis shows time of day, and hidden measurements leave charts and statistics, are listed,
// come back on request, and the statistics say how many are left out.

#include "log/log_format.h"
#include "platform/real_file_system.h"
#include "viewer/measurement_model.h"
#include "viewer/viewer_window.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <string>

namespace quendar {

namespace {

const std::string kPlain = "Messung Originalgeschwindigkeit";

std::string line(int day, int hour, const char* scale, float speed) {
    return logDataLine({2013, 5, day, hour, 30, 0}, {scale, kPlain, 500, 1800.0f, speed});
}

void writeBytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

int seriesPoints(ViewerWindow& window) {
    auto* view = window.findChild<QChartView*>(QStringLiteral("speedChart"));
    int count = 0;
    for (QAbstractSeries* series : view->chart()->series()) {
        count += static_cast<int>(qobject_cast<QLineSeries*>(series)->count());
    }
    return count;
}

// The count in the statistics' first ("alle") row of the first file.
QString statisticsCount(ViewerWindow& window) {
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("statistics"));
    return table->rowCount() > 0 ? table->item(0, 3)->text() : QString();
}

} // namespace

class ViewerFilterTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_a = m_dir.filePath(QStringLiteral("a.log"));
        m_b = m_dir.filePath(QStringLiteral("b.log"));
        // a.log: 3 May 1:87 twice, 4 May 1:160; b.log: 5 May 1:87.
        writeBytes(m_a, logStartLine({2013, 5, 3, 9, 0, 0}) + logHeaderLine() +
                            line(3, 9, "1:87", 10.0f) + line(3, 10, "1:87", 20.0f) +
                            line(4, 11, "1:160", 30.0f));
        writeBytes(m_b, logStartLine({2013, 5, 5, 9, 0, 0}) + logHeaderLine() +
                            line(5, 14, "1:87", 40.0f));
    }

    void filtersNarrowChartsAndStatistics() {
        ViewerWindow window(m_files);
        QVERIFY(window.openFiles({m_a, m_b}, false).isEmpty());
        QCOMPARE(seriesPoints(window), 4);

        auto* scale = window.findChild<QComboBox*>(QStringLiteral("scaleFilter"));
        QCOMPARE(scale->count(), 3); // all, 1:160, 1:87
        scale->setCurrentIndex(scale->findText(QStringLiteral("1:87")));
        QCOMPARE(seriesPoints(window), 3);
        QCOMPARE(statisticsCount(window), QStringLiteral("2"));

        auto* file = window.findChild<QComboBox*>(QStringLiteral("fileFilter"));
        file->setCurrentIndex(file->findText(QStringLiteral("b.log")));
        QCOMPARE(seriesPoints(window), 1);
        QCOMPARE(statisticsCount(window), QStringLiteral("1"));

        file->setCurrentIndex(0);
        scale->setCurrentIndex(0);
        auto* dates = window.findChild<QCheckBox*>(QStringLiteral("dateFilter"));
        window.findChild<QDateEdit*>(QStringLiteral("fromDate"))->setDate(QDate(2013, 5, 4));
        window.findChild<QDateEdit*>(QStringLiteral("toDate"))->setDate(QDate(2013, 5, 4));
        QCOMPARE(seriesPoints(window), 4); // not yet on
        dates->setChecked(true);
        QCOMPARE(seriesPoints(window), 1);
        QCOMPARE(statisticsCount(window), QStringLiteral("1"));
        dates->setChecked(false);
        QCOMPARE(seriesPoints(window), 4);
        // The table keeps every measurement.
        QCOMPARE(window.findChild<QTableView*>(QStringLiteral("measurements"))->model()->rowCount(),
                 4);
    }

    void xAxisByTimeOfDay() {
        ViewerWindow window(m_files);
        QVERIFY(window.openFiles({m_a}, false).isEmpty());
        auto* view = window.findChild<QChartView*>(QStringLiteral("speedChart"));
        QVERIFY(qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).front()));
        window.findChild<QComboBox*>(QStringLiteral("xAxis"))->setCurrentIndex(1);
        auto* axis = qobject_cast<QDateTimeAxis*>(view->chart()->axes(Qt::Horizontal).front());
        QVERIFY(axis != nullptr);
        QCOMPARE(axis->min().time(), QTime(9, 30));
        QCOMPARE(axis->max().time(), QTime(11, 30));
        auto* series = qobject_cast<QLineSeries*>(view->chart()->series().front());
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(series->at(1).x())).time(),
                 QTime(10, 30));
        QCOMPARE(series->at(1).y(), 20.0);
    }

    void hiddenMeasurementsLeaveAndComeBack() {
        ViewerWindow window(m_files);
        QVERIFY(window.openFiles({m_a}, false).isEmpty());
        auto* table = window.findChild<QTableView*>(QStringLiteral("measurements"));
        auto* note = window.findChild<QLabel*>(QStringLiteral("statisticsNote"));
        auto* hidden = window.findChild<QListWidget*>(QStringLiteral("hidden"));
        QCOMPARE(statisticsCount(window), QStringLiteral("3"));
        QVERIFY(note->text().isEmpty());

        // The second row (line 4) hidden through the table's action, as the user does it.
        table->selectRow(1);
        const QList<QAction*> actions = table->actions();
        QCOMPARE(actions.size(), 1);
        actions.front()->trigger();
        QCOMPARE(statisticsCount(window), QStringLiteral("2"));
        QCOMPARE(seriesPoints(window), 2);
        QCOMPARE(note->text(), QStringLiteral("1 ausgeblendete Messung ist nicht berücksichtigt."));
        QCOMPARE(hidden->count(), 1);
        QCOMPARE(hidden->item(0)->text(), QStringLiteral("a.log, Zeile 4: 20,0 km/h"));
        QCOMPARE(table->model()->rowCount(), 3);
        QCOMPARE(table->model()->index(1, 0).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(Qt::gray));
        QVERIFY(!table->model()->index(0, 0).data(Qt::ForegroundRole).isValid());

        window.hideMeasurement("a.log", 5);
        QCOMPARE(note->text(),
                 QStringLiteral("2 ausgeblendete Messungen sind nicht berücksichtigt."));
        QCOMPARE(statisticsCount(window), QStringLiteral("1"));

        // One back by choosing it in the list, then all.
        hidden->item(0)->setSelected(true);
        const auto buttons = hidden->parentWidget()->findChildren<QPushButton*>();
        for (QPushButton* button : buttons) {
            if (button->text() == QStringLiteral("Wieder einblenden")) {
                button->click();
            }
        }
        QCOMPARE(hidden->count(), 1);
        QCOMPARE(statisticsCount(window), QStringLiteral("2"));
        window.showAllMeasurements();
        QCOMPARE(hidden->count(), 0);
        QCOMPARE(statisticsCount(window), QStringLiteral("3"));
        QVERIFY(note->text().isEmpty());
    }

private:
    QTemporaryDir m_dir;
    RealFileSystem m_files;
    QString m_a;
    QString m_b;
};

} // namespace quendar

QTEST_MAIN(quendar::ViewerFilterTest)
#include "viewer_filter_test.moc"
