// The window offscreen over the simulated layout: a run started from the form fills the curve
// as steps are measured, and Stop or closing the window stops the locomotive on the wire.

#include "core/measurement.h"
#include "layout_rig.h"
#include "matching/library_match_store.h"
#include "profile/match_panel.h"
#include "profile/profile_window.h"
#include "profile/sqlite_loco_library.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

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

// The window with its form filled for a short forward run on the rig; `seed` fills the library
// before the window lists its locomotives.
struct WindowRig {
    explicit WindowRig(const std::function<void(profiling::LocoLibrary&)>& seed = {})
        : opened(SqliteLocoLibrary::open(rig.env.libraryFile)) {
        EXPECT_TRUE(opened.library);
        if (seed && opened.library) {
            seed(*opened.library);
        }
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

    // "Werte exportieren": the same values, one "CV value" line each.
    const std::filesystem::path exported = w.rig.dir.path() / "werte.txt";
    ASSERT_TRUE(panel->exportValues(QString::fromStdString(exported.string())));
    std::ifstream file(exported);
    int lines = 0;
    for (int cv = 0, value = 0; file >> cv >> value; ++lines) {
        EXPECT_EQ(value, w.rig.layout.loco.decoder().cv(cv)) << "CV " << cv;
    }
    EXPECT_EQ(lines, values->rowCount());
}

profiling::Loco locoNamed(const char* name, std::optional<int> cv29) {
    profiling::Loco loco;
    loco.address = 3;
    loco.name = name;
    loco.cv29 = cv29;
    return loco;
}

int rowOf(QListWidget* list, const QString& text) {
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().contains(text)) {
            return row;
        }
    }
    return -1;
}

// Picking a locomotive fills CV 29 with what the library last knew of it; where nothing is known
// the field is emptied, the table is not offered and the panel says why.
TEST(ProfileWindow, PickingALocoFillsCv29FromTheLibrary) {
    WindowRig w([](profiling::LocoLibrary& library) {
        ASSERT_TRUE(library.addLoco(locoNamed("Bekannt", 0x16)).ok());
        ASSERT_TRUE(library.addLoco(locoNamed("Fremd", std::nullopt)).ok());
    });
    auto* locos = w.window->findChild<QListWidget*>("locos");
    auto* cv29 = w.window->findChild<QLineEdit*>("matchCv29");
    auto* method = w.window->findChild<QComboBox*>("matchMethod");
    auto* reason = w.window->findChild<QLabel*>("matchTableReason");
    auto* model = qobject_cast<QStandardItemModel*>(method->model());
    ASSERT_NE(model, nullptr);
    const int known = rowOf(locos, QStringLiteral("Bekannt"));
    const int unknown = rowOf(locos, QStringLiteral("Fremd"));
    ASSERT_GE(known, 0);
    ASSERT_GE(unknown, 0);

    locos->setCurrentRow(known);
    EXPECT_EQ(cv29->text(), QStringLiteral("22"));
    EXPECT_TRUE(model->item(1)->isEnabled());
    EXPECT_TRUE(reason->text().isEmpty());

    locos->setCurrentRow(unknown);
    EXPECT_TRUE(cv29->text().isEmpty());
    EXPECT_FALSE(model->item(1)->isEnabled());
    EXPECT_TRUE(reason->text().contains(QStringLiteral("CV 29"))) << reason->text().toStdString();
}

// A locomotive measured without a name goes by its address alone, not by an empty name.
TEST(ProfileWindow, TheLocoListNamesUnnamedLocosByTheirAddress) {
    WindowRig w([](profiling::LocoLibrary& library) {
        ASSERT_TRUE(library.addLoco(locoNamed("", std::nullopt)).ok());
        ASSERT_TRUE(library.addLoco(locoNamed("Bekannt", std::nullopt)).ok());
    });
    auto* locos = w.window->findChild<QListWidget*>("locos");
    ASSERT_GE(rowOf(locos, QStringLiteral("Bekannt (Adresse 3)")), 0);
    const int unnamed = rowOf(locos, QStringLiteral("Adresse 3"));
    ASSERT_GE(unnamed, 0);
    EXPECT_EQ(locos->item(unnamed)->text(), QStringLiteral("Adresse 3"));
}

// "Zurücksetzen" writes back, over the station, what the decoder held before the last matching
// that wrote anything, keeps it in the library as written, and shows and exports it.
TEST(ProfileWindow, RestoreWritesBackTheValuesBeforeTheLastMatching) {
    const std::vector<matching::CvWrite> before = {{2, 4}, {5, 230}, {6, 100}};
    const std::vector<profiling::CvValue> matched = {{2, 10}, {5, 180}, {6, 90}};
    std::int64_t locoId = 0;
    WindowRig w([&](profiling::LocoLibrary& library) {
        const profiling::Fetched<std::int64_t> added = library.addLoco(locoNamed("Köf", 6));
        ASSERT_TRUE(added.ok());
        locoId = added.value;
        matching::MatchSettings settings;
        const profiling::Fetched<std::int64_t> matchingId = matching::beginMatching(
            library, locoId, settings, "line:30-120", before, [] { return std::int64_t{1000}; });
        ASSERT_TRUE(matchingId.ok());
        ASSERT_EQ(library.addKnownCvs(locoId, 2000, profiling::CvSource::Written, matched,
                                      matchingId.value),
                  profiling::LibraryError::None);
    });
    for (const profiling::CvValue& value : matched) {
        w.rig.layout.loco.decoder().writeCv(value.cv, static_cast<std::uint8_t>(value.value));
    }
    auto* locos = w.window->findChild<QListWidget*>("locos");
    locos->setCurrentRow(rowOf(locos, QStringLiteral("Köf")));

    w.window->findChild<QPushButton*>("matchRestore")->click();
    ASSERT_TRUE(turnUntil([&] {
        return std::all_of(before.begin(), before.end(), [&](const matching::CvWrite& write) {
            return w.rig.layout.loco.decoder().cv(write.cv) == write.value;
        });
    })) << "CV 5 is "
        << int(w.rig.layout.loco.decoder().cv(5));

    auto* values = w.window->findChild<QTableWidget*>("matchValues");
    ASSERT_EQ(values->rowCount(), static_cast<int>(before.size()));
    for (int row = 0; row < values->rowCount(); ++row) {
        EXPECT_EQ(values->item(row, 0)->text().toInt(), before[static_cast<std::size_t>(row)].cv);
        EXPECT_EQ(values->item(row, 2)->text().toInt(),
                  before[static_cast<std::size_t>(row)].value);
    }
    // The library knows the decoder holds the old values again.
    std::map<int, int> last;
    for (const profiling::KnownCv& known : w.opened.library->knownCvs(locoId).value) {
        last[known.cv] = known.value;
    }
    for (const matching::CvWrite& write : before) {
        EXPECT_EQ(last[write.cv], write.value) << "CV " << write.cv;
    }

    const std::filesystem::path exported = w.rig.dir.path() / "zurueck.txt";
    auto* panel = w.window->findChild<MatchPanel*>();
    ASSERT_TRUE(panel->exportValues(QString::fromStdString(exported.string())));
    std::ifstream file(exported, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "2 4\r\n5 230\r\n6 100\r\n");
}

// The target's fields follow the window's unit: switched to mph they show the same speeds in
// mph, and back again without drifting.
TEST(ProfileWindow, TheTargetFieldsFollowTheUnit) {
    WindowRig w;
    auto* top = w.window->findChild<QDoubleSpinBox*>("matchTop");
    top->setValue(120.0);
    w.window->setMph(true);
    EXPECT_TRUE(top->suffix().contains(QStringLiteral("mph")));
    EXPECT_NEAR(top->value(), kmhToMph(120.0), 0.01);
    w.window->setMph(false);
    EXPECT_TRUE(top->suffix().contains(QStringLiteral("km/h")));
    EXPECT_DOUBLE_EQ(top->value(), 120.0); // back where it was, not rounded twice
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
