// The main program logs measurements from the simulated device while Quendar Auswertung, in the
// same process and offscreen, follows the same file: every measurement reaches the viewer's
// table as it is logged, in order, none twice; switching logging off and on again starts a new
// file at the same path, and the viewer shows the new session.

#include "program_rig.h"
#include "sim_device.h"
#include "viewer/live_log.h"
#include "viewer/measurement_model.h"
#include "viewer/viewer_window.h"

#include "platform/real_file_system.h"

#include <QTableView>

using namespace quendar;
using namespace quendar::e2e;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool anyTick(const TickSnapshot&) {
    return true;
}

// The speeds in the viewer's table, as shown.
QStringList shownSpeeds(QTableView& table) {
    QStringList speeds;
    for (int row = 0; row < table.model()->rowCount(); ++row) {
        speeds << table.model()->index(row, MeasurementModel::Kmh).data().toString();
    }
    return speeds;
}

} // namespace

class LiveEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void viewerFollowsTheProgramsLog() {
        ProgramRig rig(6, std::string("6\r\n0\r\n"));
        QVERIFY(rig.ready());
        rig.start();
        QVERIFY(rig.program->link().isPortOpen());
        QVERIFY(rig.waitForTick(anyTick) >= 0);

        rig.dialogs.script.saveAnswers.push_back((rig.root() / "live").string());
        rig.click(Button::Log);
        QVERIFY(rig.program->window().isPressed(Button::Log));
        const std::filesystem::path log = rig.root() / "live.log";

        RealFileSystem files;
        ViewerWindow viewer(files);
        viewer.show();
        viewer.followFile(QString::fromStdString(log.string()));
        auto* table = viewer.findChild<QTableView*>(QStringLiteral("measurements"));
        QVERIFY(table != nullptr);
        QCOMPARE(table->model()->rowCount(), 0);

        // Speeds the device gives, each a different time count; the table must show them one
        // by one as they are logged.
        const std::uint32_t counts[] = {10000, 12000, 8000, 15000, 9000, 11000, 20000, 7000};
        QStringList expected;
        for (const std::uint32_t count : counts) {
            const int before = rig.nextTick();
            QVERIFY(rig.device.send({170}));
            const int request = rig.waitForTick(
                [](const TickSnapshot& t) { return t.state == ProtocolState::AwaitingBlock; },
                before);
            QVERIFY(request >= before);
            const sim::Block block = sim::buildBlockFromCount(5, 0, 500, count);
            QVERIFY(rig.device.send(Bytes(block.begin(), block.end())));
            const int evaluated = rig.waitForTick(
                [](const TickSnapshot& t) { return t.state == ProtocolState::Idle; }, request);
            QVERIFY(evaluated > request);
            const QString speed = rig.ticks[static_cast<std::size_t>(evaluated)].speed;
            // "Geschwindigkeit   156.9Km/h" on the panel, "156,9" in the table.
            expected << speed.section(QLatin1Char(' '), -1)
                            .remove(QStringLiteral("Km/h"))
                            .replace(QLatin1Char('.'), QLatin1Char(','));
            QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), expected.size(), kDeadlineMs);
            QCOMPARE(shownSpeeds(*table), expected);
        }
        QCOMPARE(viewer.logs().size(), std::size_t{1});
        QCOMPARE(viewer.logs()[0].contents.measurements.size(), std::size(counts));

        // Logging off and on again into the same file: a new session from its start.
        rig.clock.time = {2013, 5, 3, 9, 30, 0};
        rig.click(Button::Log);
        QVERIFY(!rig.program->window().isPressed(Button::Log));
        rig.clock.time = {2013, 5, 3, 9, 31, 0};
        rig.dialogs.script.saveAnswers.push_back((rig.root() / "live").string());
        rig.dialogs.script.yesNoAnswers.push_back(true); // replace the file that is there
        rig.click(Button::Log);
        QVERIFY(rig.program->window().isPressed(Button::Log));
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 0, kDeadlineMs);
        const int before = rig.nextTick();
        QVERIFY(rig.device.send({170}));
        QVERIFY(rig.waitForTick(
                    [](const TickSnapshot& t) { return t.state == ProtocolState::AwaitingBlock; },
                    before) >= before);
        const sim::Block block = sim::buildBlockFromCount(5, 0, 500, 10000);
        QVERIFY(rig.device.send(Bytes(block.begin(), block.end())));
        QTRY_COMPARE_WITH_TIMEOUT(shownSpeeds(*table), QStringList{QStringLiteral("156,9")},
                                  kDeadlineMs);
    }
};

QTEST_MAIN(LiveEndToEndTest)
#include "e2e_live_test.moc"
