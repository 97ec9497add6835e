// The window offscreen over the simulated layout: a run started from the form fills the curve
// as steps are measured, and Stop or closing the window stops the locomotive on the wire.

#include "layout_rig.h"
#include "profile/match_panel.h"
#include "profile/profile_window.h"
#include "profile/sqlite_loco_library.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace quendar::profile {
namespace {

bool turnUntil(const std::function<bool()>& done, int boundMs = 20000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < boundMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) {
            return true;
        }
    }
    return false;
}

// The window with its form filled for a short forward run on the rig.
struct WindowRig {
    WindowRig() : opened(SqliteLocoLibrary::open(rig.env.libraryFile)) {
        EXPECT_TRUE(opened.library);
        window = std::make_unique<ProfileWindow>(opened.library.get());
        window->findChild<QLineEdit*>("station")->setText(QString::fromStdString(rig.station()));
        window->findChild<QSpinBox*>("device")->setValue(kDeviceCom);
        window->findChild<QSpinBox*>("address")->setValue(3);
        window->findChild<QLineEdit*>("name")->setText(QStringLiteral("Köf"));
        window->findChild<QComboBox*>("stepMode")->setCurrentIndex(1); // 28
        window->findChild<QLineEdit*>("points")->setText(QStringLiteral("16,20,24,28"));
        window->findChild<QComboBox*>("directions")->setCurrentIndex(1); // forward
        window->findChild<QDoubleSpinBox*>("settle")->setValue(0.5);
        window->findChild<QSpinBox*>("minPasses")->setValue(2);
        window->findChild<QSpinBox*>("maxPasses")->setValue(3);
        window->findChild<QDoubleSpinBox*>("tolerance")->setValue(5.0);
        window->findChild<QDoubleSpinBox*>("stall")->setValue(3.0);
        window->show();
    }

    Rig rig;
    OpenedLibrary opened;
    std::unique_ptr<ProfileWindow> window;
};

TEST(ProfileWindow, TheCurveFillsAsStepsAreMeasuredAndStopStopsTheLoco) {
    WindowRig w;
    ASSERT_TRUE(w.window->startRun());
    ASSERT_TRUE(turnUntil([&] { return w.window->forwardSeries()->count() >= 2; }));
    EXPECT_TRUE(w.window->running());
    EXPECT_GT(w.window->forwardSeries()->at(1).y(), w.window->forwardSeries()->at(0).y());
    const double kmh = w.window->forwardSeries()->at(0).y();
    w.window->setMph(true);
    EXPECT_NEAR(w.window->forwardSeries()->at(0).y(), kmh / 1.609344, 1e-9);

    w.window->findChild<QPushButton*>("stop")->click();
    EXPECT_FALSE(w.window->running());
    EXPECT_TRUE(w.rig.locoStopped());
    EXPECT_EQ(w.window->results().size(), 2u);

    const std::filesystem::path dir = w.rig.dir.path();
    for (const char* name : {"kurve.csv", "kurve.png", "kurve.svg"}) {
        const QString path = QString::fromStdString((dir / name).string());
        const bool ok = QString(name).endsWith("csv")   ? w.window->exportCsv(path)
                        : QString(name).endsWith("png") ? w.window->exportPng(path)
                                                        : w.window->exportSvg(path);
        EXPECT_TRUE(ok) << name;
        EXPECT_GT(std::filesystem::file_size(dir / name), 50u) << name;
    }
}

// The demo's way in: a --window line fills the form, and "Messfahrt starten" alone runs it.
TEST(ProfileWindow, AWindowLineFillsTheFormAndStartAloneRunsIt) {
    Rig rig;
    OpenedLibrary opened = SqliteLocoLibrary::open(rig.env.libraryFile);
    ASSERT_TRUE(opened.library);
    ProfileWindow window(opened.library.get());
    const std::string device = "COM" + std::to_string(kDeviceCom);
    window.presetForm(profiling::parseProfileCommandLine(
        {"--window", "--station",   rig.station(), "--device",      device, "--address",
         "3",        "--name",      "Köf",         "--speed-steps", "28",   "--points",
         "16,20",    "--direction", "forward",     "--settle",      "0.5",  "--passes",
         "2:3",      "--tolerance", "5",           "--stall",       "3"}));
    window.show();

    EXPECT_EQ(window.findChild<QLineEdit*>("station")->text().toStdString(), rig.station());
    EXPECT_EQ(window.findChild<QSpinBox*>("device")->value(), kDeviceCom);
    EXPECT_EQ(window.findChild<QSpinBox*>("address")->value(), 3);
    EXPECT_EQ(window.findChild<QLineEdit*>("name")->text(), QStringLiteral("Köf"));
    EXPECT_EQ(window.findChild<QComboBox*>("stepMode")->currentIndex(), 1);
    EXPECT_EQ(window.findChild<QLineEdit*>("points")->text(), QStringLiteral("16,20"));
    EXPECT_EQ(window.findChild<QComboBox*>("directions")->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(window.findChild<QDoubleSpinBox*>("settle")->value(), 0.5);
    EXPECT_EQ(window.findChild<QSpinBox*>("minPasses")->value(), 2);
    EXPECT_EQ(window.findChild<QSpinBox*>("maxPasses")->value(), 3);
    EXPECT_DOUBLE_EQ(window.findChild<QDoubleSpinBox*>("tolerance")->value(), 5.0);
    EXPECT_DOUBLE_EQ(window.findChild<QDoubleSpinBox*>("stall")->value(), 3.0);

    window.findChild<QPushButton*>("start")->click();
    ASSERT_TRUE(window.running());
    ASSERT_TRUE(turnUntil([&] { return window.forwardSeries()->count() >= 1; }));
    window.stopRun();
    EXPECT_TRUE(rig.locoStopped());
}

// What the line does not name stays as the window has it.
TEST(ProfileWindow, AWindowLineLeavesWhatItDoesNotName) {
    ProfileWindow plain(nullptr);
    ProfileWindow preset(nullptr);
    preset.presetForm(profiling::parseProfileCommandLine({"--window", "--settle", "1"}));
    for (const char* field : {"station", "points", "name"}) {
        EXPECT_EQ(preset.findChild<QLineEdit*>(field)->text(),
                  plain.findChild<QLineEdit*>(field)->text())
            << field;
    }
    for (const char* field : {"device", "address", "minPasses", "maxPasses"}) {
        EXPECT_EQ(preset.findChild<QSpinBox*>(field)->value(),
                  plain.findChild<QSpinBox*>(field)->value())
            << field;
    }
    EXPECT_DOUBLE_EQ(preset.findChild<QDoubleSpinBox*>("stall")->value(),
                     plain.findChild<QDoubleSpinBox*>("stall")->value());
    EXPECT_DOUBLE_EQ(preset.findChild<QDoubleSpinBox*>("settle")->value(), 1.0);
}

TEST(ProfileWindow, ClosingTheWindowWhileRunningStopsTheLocoFirst) {
    WindowRig w;
    ASSERT_TRUE(w.window->startRun());
    ASSERT_TRUE(turnUntil([&] { return w.rig.layout.loco.velocity() > 0.0; }));
    w.window->close();
    EXPECT_FALSE(w.window->running());
    EXPECT_TRUE(w.rig.locoStopped());
}

TEST(ProfileWindow, EscapeAndSpaceStopTheRun) {
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Space}) {
        WindowRig w;
        w.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
        ASSERT_TRUE(w.window->startRun());
        ASSERT_TRUE(turnUntil([&] { return w.rig.layout.loco.velocity() > 0.0; }));
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : w.window.get(), key);
        EXPECT_FALSE(w.window->running()) << key;
        EXPECT_TRUE(w.rig.locoStopped()) << key;
    }
}

TEST(ProfileWindow, AStoppedRunIsListedAsInterruptedAndFortsetzenMeasuresTheRestIntoIt) {
    WindowRig w;
    ASSERT_TRUE(w.window->startRun());
    ASSERT_TRUE(turnUntil([&] { return w.window->results().size() == 1; }));
    w.window->findChild<QPushButton*>("stop")->click();
    ASSERT_TRUE(w.rig.locoStopped());

    auto* runs = w.window->findChild<QListWidget*>("runs");
    auto* resume = w.window->findChild<QPushButton*>("continue");
    ASSERT_TRUE(turnUntil([&] { return runs->count() == 1; }));
    EXPECT_TRUE(runs->item(0)->text().contains(QStringLiteral("1 von 4 Stufen, unterbrochen")))
        << runs->item(0)->text().toStdString();
    runs->setCurrentRow(0);
    ASSERT_TRUE(resume->isEnabled());
    resume->click();
    ASSERT_TRUE(w.window->running());
    ASSERT_TRUE(turnUntil([&] { return !w.window->running(); }, 60000));
    EXPECT_TRUE(w.rig.locoStopped());
    ASSERT_EQ(w.window->results().size(), 4u) << "the kept step and the three measured now";
    EXPECT_EQ(w.window->forwardSeries()->count(), 4);

    ASSERT_TRUE(turnUntil([&] {
        return runs->count() == 1 &&
               runs->item(0)->text().endsWith(QStringLiteral("abgeschlossen"));
    }));
    runs->setCurrentRow(0);
    EXPECT_FALSE(resume->isEnabled()) << "a completed run is not continued";
    const auto locos = w.opened.library->locos().value;
    ASSERT_EQ(locos.size(), 1u);
    const auto kept = w.opened.library->runsOf(locos[0].id).value;
    ASSERT_EQ(kept.size(), 1u);
    const auto run = w.opened.library->loadRun(kept[0].id).value;
    EXPECT_EQ(run.summary.state, profiling::RunState::Completed);
    std::vector<int> steps;
    for (const profiling::StepResult& step : run.steps) {
        steps.push_back(step.step);
    }
    EXPECT_EQ(steps, (std::vector<int>{16, 20, 24, 28})) << "each step once, in order";
}

// A second window (or program) on the same library sees the run the first one measures as
// running and cannot continue it; once the first has stopped, it can.
TEST(ProfileWindow, ARunAnotherWindowMeasuresIsShownAsRunningAndNotContinued) {
    WindowRig w;
    ASSERT_TRUE(w.window->startRun());
    ASSERT_TRUE(turnUntil([&] { return w.rig.layout.loco.velocity() > 0.0; }));

    OpenedLibrary secondLibrary = SqliteLocoLibrary::open(w.rig.env.libraryFile);
    ASSERT_TRUE(secondLibrary.library);
    ProfileWindow second(secondLibrary.library.get());
    auto* locos = second.findChild<QListWidget*>("locos");
    auto* runs = second.findChild<QListWidget*>("runs");
    auto* resume = second.findChild<QPushButton*>("continue");
    ASSERT_EQ(locos->count(), 1);
    locos->setCurrentRow(0);
    ASSERT_EQ(runs->count(), 1);
    EXPECT_TRUE(runs->item(0)->text().endsWith(QStringLiteral("l\u00E4uft gerade")))
        << runs->item(0)->text().toStdString();
    runs->setCurrentRow(0);
    EXPECT_FALSE(resume->isEnabled());
    const std::int64_t runId = runs->item(0)->data(Qt::UserRole).toLongLong();
    EXPECT_FALSE(second.continueRun(runId));
    EXPECT_FALSE(second.running());
    EXPECT_TRUE(w.window->running()) << "the first window goes on";

    w.window->findChild<QPushButton*>("stop")->click();
    ASSERT_TRUE(w.rig.locoStopped());
    locos->setCurrentRow(-1);
    locos->setCurrentRow(0);
    ASSERT_EQ(runs->count(), 1);
    EXPECT_TRUE(runs->item(0)->text().contains(QStringLiteral("unterbrochen")))
        << runs->item(0)->text().toStdString();
    runs->setCurrentRow(0);
    EXPECT_TRUE(resume->isEnabled());
}

TEST(ProfileWindow, AnUnreachableDeviceIsSaidAndNothingRuns) {
    WindowRig w;
    w.window->findChild<QSpinBox*>("device")->setValue(kDeviceCom + 1);
    EXPECT_FALSE(w.window->startRun());
    EXPECT_FALSE(w.window->running());
}

// The matching part: its values wait for "Schreiben", it runs to its end on the layout, and the
// values on the decoder show beside the values before.
TEST(ProfileWindow, AMatchingRunsToItsEndAndItsValuesShow) {
    WindowRig w;
    w.window->findChild<QLineEdit*>("points")->setText(QStringLiteral("1,2,4,8,14,20,28"));
    w.window->findChild<QDoubleSpinBox*>("matchStart")->setValue(30.0);
    w.window->findChild<QDoubleSpinBox*>("matchTop")->setValue(120.0);
    w.window->findChild<QLineEdit*>("matchCv29")->setText(QStringLiteral("6"));
    auto* panel = w.window->findChild<MatchPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->startMatching());
    auto* write = w.window->findChild<QPushButton*>("matchWrite");
    int agreed = 0;
    ASSERT_TRUE(turnUntil(
        [&] {
            if (write->isEnabled()) {
                ++agreed;
                write->click();
            }
            return panel->runner()->ended();
        },
        240000));
    EXPECT_GE(agreed, 1);
    EXPECT_EQ(panel->runner()->exitCode(), 0);
    EXPECT_TRUE(w.rig.locoStopped());
    auto* values = w.window->findChild<QTableWidget*>("matchValues");
    ASSERT_GE(values->rowCount(), 4);
    for (int row = 0; row < values->rowCount(); ++row) {
        const int cv = values->item(row, 0)->text().toInt();
        EXPECT_EQ(values->item(row, 2)->text().toInt(), w.rig.layout.loco.decoder().cv(cv))
            << "CV " << cv;
    }
    EXPECT_GE(w.window->findChild<QListWidget*>("matchRoundList")->count(), 2);
}

// Without CV 29 the table is not offered, and the panel says why.
TEST(ProfileWindow, TheTableNeedsCv29) {
    WindowRig w;
    auto* method = w.window->findChild<QComboBox*>("matchMethod");
    auto* cv29 = w.window->findChild<QLineEdit*>("matchCv29");
    auto* model = qobject_cast<QStandardItemModel*>(method->model());
    ASSERT_NE(model, nullptr);
    cv29->setText(QString());
    EXPECT_FALSE(model->item(1)->isEnabled());
    cv29->setText(QStringLiteral("6"));
    EXPECT_TRUE(model->item(1)->isEnabled());
}

} // namespace
} // namespace quendar::profile

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
