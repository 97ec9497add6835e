// The window offscreen over the simulated layout: a run started from the form fills the curve
// as steps are measured, and Stop or closing the window stops the locomotive on the wire.

#include "layout_rig.h"
#include "profile/profile_window.h"
#include "profile/sqlite_loco_library.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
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

TEST(ProfileWindow, AnUnreachableDeviceIsSaidAndNothingRuns) {
    WindowRig w;
    w.window->findChild<QSpinBox*>("device")->setValue(kDeviceCom + 1);
    EXPECT_FALSE(w.window->startRun());
    EXPECT_FALSE(w.window->running());
}

} // namespace
} // namespace quendar::profile

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
