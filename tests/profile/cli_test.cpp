// The command line as the program runs it, in process: a Z21 on a UDP port of 127.0.0.1 and the
// device on a pseudo-terminal linked as a COM port, both played by the simulated layout with its
// time sped up. Exit codes, the CSV, the progress lines and the library are checked as a script
// would see them.

#include "core/measurement.h"
#include "core/text.h"
#include "layout_rig.h"
#include "profile/cli.h"
#include "profile/sqlite_loco_library.h"
#include "profiling/report.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace quendar::profile {
namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> runArgs(const Rig& rig, const std::filesystem::path& csv) {
    return {"--station",   rig.station(), "--device",      "COM" + std::to_string(kDeviceCom),
            "--address",   "3",           "--speed-steps", "28",
            "--points",    "1,20",        "--direction",   "forward",
            "--settle",    "0.5",         "--passes",      "2:3",
            "--tolerance", "5",           "--stall",       "3",
            "--name",      "V 100",       "--csv",         csv.string()};
}

TEST(ProfilCommandLine, OnlyACorrectWindowLineOpensTheWindow) {
    struct Case {
        std::vector<std::string> args;
        bool commandLine;
    };
    const Case cases[] = {
        {{}, false},
        {{"--window"}, false},
        {{"--window", "--station", "z21:127.0.0.1", "--device", "COM1", "--settle", "1"}, false},
        {{"--station", "z21:127.0.0.1", "--device", "COM1", "--address", "3"}, true},
        {{"--window", "--csv", "out.csv"}, true}, // the error goes out on the command line
        {{"--window", "--help"}, true},
        {{"--window", "--bogus"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wantsCommandLine(c.args), c.commandLine) << c.args.size();
    }
}

TEST(ProfilCommandLine, ACompletedRunWritesTheCsvAndProgressAndKeepsTheRunInTheLibrary) {
    Rig rig;
    const std::filesystem::path csv = rig.dir.path() / "kurve.csv";
    ASSERT_EQ(rig.run(runArgs(rig, csv)), 0) << rig.stdErr;

    const std::vector<std::string> rows = linesOf(fileText(csv));
    ASSERT_EQ(rows.size(), 3u) << fileText(csv);
    EXPECT_EQ(rows[0], profiling::kCsvHeader);
    // Step 1 lies in the motor's dead band: stalled, its speed fields empty.
    EXPECT_EQ(rows[1], "forward,1,,,,,0,0,stalled");
    EXPECT_TRUE(rows[2].starts_with("forward,20,")) << rows[2];
    EXPECT_TRUE(rows[2].ends_with(",ok")) << rows[2];
    // One progress line per step, as UTF-8.
    const std::vector<std::string> progress = linesOf(rig.stdErr);
    ASSERT_EQ(progress.size(), 2u) << rig.stdErr;
    EXPECT_TRUE(progress[0].starts_with("Vorw\xC3\xA4rts Stufe 1 (1/2)")) << progress[0];
    EXPECT_TRUE(rig.locoStopped());

    OpenedLibrary opened = SqliteLocoLibrary::open(rig.env.libraryFile);
    ASSERT_TRUE(opened.library);
    const auto locos = opened.library->locos();
    ASSERT_EQ(locos.value.size(), 1u);
    EXPECT_EQ(locos.value[0].name, "V 100");
    // The scale the device reported with the passes.
    EXPECT_EQ(locos.value[0].scale, cp1252ToUtf8(kScaleTable[5].label));
    const auto runs = opened.library->runsOf(locos.value[0].id);
    ASSERT_EQ(runs.value.size(), 1u);
    EXPECT_EQ(runs.value[0].state, profiling::RunState::Completed);
    EXPECT_EQ(runs.value[0].stepsStored, 2);
}

TEST(ProfilCommandLine, AShortCircuitStopsTheRunWithExitOneAndKeepsWhatWasMeasured) {
    Rig rig;
    bool shorted = false;
    rig.onTurn = [&shorted](Rig& r) {
        // Once step 20 is under way (the stalled step 1 lies behind), the track shorts.
        if (!shorted && r.layout.loop.passes() >= 1) {
            shorted = true;
            r.layout.z21.shortCircuit();
        }
    };
    const std::filesystem::path csv = rig.dir.path() / "kurve.csv";
    ASSERT_EQ(rig.run(runArgs(rig, csv)), 1) << rig.stdErr;
    EXPECT_NE(rig.stdErr.find("Kurzschluss an der Zentrale"), std::string::npos) << rig.stdErr;
    const std::vector<std::string> rows = linesOf(fileText(csv));
    ASSERT_EQ(rows.size(), 2u) << fileText(csv);
    EXPECT_EQ(rows[1], "forward,1,,,,,0,0,stalled");
    EXPECT_TRUE(rig.locoStopped());
    EXPECT_TRUE(rig.layout.loco.decoder().commanded().emergencyStop ||
                rig.layout.loco.velocity() == 0.0);
}

TEST(ProfilCommandLine, WhatCannotStartEndsWithExitTwoAndAReason) {
    Rig rig;
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const std::string refused = "dccex:127.0.0.1:" + std::to_string(closed.serverPort());
    closed.close();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no station", {"--device", "COM4", "--address", "3"}, "--station"},
        {"station refuses",
         {"--station", refused, "--device", "COM4", "--address", "3"},
         "keine Verbindung"},
        {"no such device port",
         {"--station", rig.station(), "--device", "COM9", "--address", "3"},
         "COM-Schnittstelle 9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.run(c.args), 2) << c.what;
        EXPECT_NE(rig.stdErr.find(c.reason), std::string::npos) << c.what << ": " << rig.stdErr;
        EXPECT_TRUE(rig.locoStopped()) << c.what;
    }
}

// A run cut off after its first step (no end recorded, as after a power cut), as the library
// keeps it; its id.
std::int64_t interruptedRun(const Rig& rig) {
    OpenedLibrary opened = SqliteLocoLibrary::open(rig.env.libraryFile);
    EXPECT_TRUE(opened.library);
    profiling::Loco loco;
    loco.name = "V 100";
    profiling::NewRun run;
    run.locoId = opened.library->addLoco(loco).value;
    run.startedAtMs = 1'700'000'000'000;
    run.station = rig.station();
    run.settings.name = "V 100";
    run.settings.stepMode = profiling::StepMode::Steps28;
    run.settings.steps = {1, 20};
    run.settings.directions = profiling::RunDirections::Forward;
    run.settings.settleMs = 500;
    run.settings.minPasses = 2;
    run.settings.maxPasses = 3;
    run.settings.tolerancePercent = 5.0;
    run.settings.stallMs = 3'000;
    const std::int64_t id = opened.library->beginRun(run).value;
    profiling::StepResult first;
    first.step = 1;
    first.status = profiling::StepStatus::Stalled;
    EXPECT_EQ(opened.library->addStep(id, first), profiling::LibraryError::None);
    return id;
}

TEST(ProfilCommandLine, AnInterruptedRunIsListedAndContinuedIntoTheSameRun) {
    Rig rig;
    const std::int64_t id = interruptedRun(rig);
    const std::string number = std::to_string(id);

    ASSERT_EQ(rig.run({"--list-runs", "3"}), 0) << rig.stdErr;
    EXPECT_NE(rig.stdOut.find("Nr. " + number + ": "), std::string::npos) << rig.stdOut;
    EXPECT_NE(rig.stdOut.find("1 von 2 Stufen, unterbrochen (ohne Ende)"), std::string::npos)
        << rig.stdOut;

    // The run's own station, a device given anew, only the step that is left.
    const std::filesystem::path csv = rig.dir.path() / "ganz.csv";
    ASSERT_EQ(rig.run({"--continue", number, "--device", "COM" + std::to_string(kDeviceCom),
                       "--csv", csv.string()}),
              0)
        << rig.stdErr;
    const std::vector<std::string> progress = linesOf(rig.stdErr);
    ASSERT_EQ(progress.size(), 1u) << rig.stdErr;
    EXPECT_TRUE(progress[0].starts_with("Vorw\xC3\xA4rts Stufe 20 (1/1)")) << progress[0];
    EXPECT_TRUE(rig.locoStopped());
    const std::vector<std::string> rows = linesOf(fileText(csv));
    ASSERT_EQ(rows.size(), 3u) << fileText(csv);
    EXPECT_EQ(rows[1], "forward,1,,,,,0,0,stalled") << "the whole run, the kept step too";
    EXPECT_TRUE(rows[2].starts_with("forward,20,")) << rows[2];

    {
        OpenedLibrary opened = SqliteLocoLibrary::open(rig.env.libraryFile);
        ASSERT_TRUE(opened.library);
        const auto run = opened.library->loadRun(id);
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run.value.summary.state, profiling::RunState::Completed);
        ASSERT_EQ(run.value.steps.size(), 2u);
        EXPECT_EQ(run.value.steps[1].step, 20);
        EXPECT_EQ(opened.library->runsOf(run.value.summary.locoId).value.size(), 1u)
            << "no new run";
    }

    struct Case {
        std::string runId;
        const char* reason;
    };
    for (const Case& c :
         {Case{number, "ist schon abgeschlossen"}, Case{std::to_string(id + 1), "gibt es nicht"}}) {
        EXPECT_EQ(rig.run({"--continue", c.runId, "--device", "COM4"}), 2) << c.reason;
        EXPECT_NE(rig.stdErr.find(c.reason), std::string::npos) << rig.stdErr;
    }
}

// While a run is measured, a second command line (standing for a second program) lists it as
// running and is refused continuing it; the first run goes on to its end undisturbed.
TEST(ProfilCommandLine, ARunBeingMeasuredIsListedAsRunningAndNotContinued) {
    Rig rig;
    struct Second {
        int listed = -1;
        std::string list;
        int continued = -1;
        std::string refusal;
    } second;
    rig.onTurn = [&second](Rig& r) {
        if (second.continued >= 0 || r.layout.loop.passes() < 1) {
            return;
        }
        std::ostringstream out;
        std::ostringstream err;
        second.listed = runCommandLine({"--list-runs", "3"}, r.env, out, err);
        second.list = out.str();
        const std::string line = second.list.substr(0, second.list.find('\n'));
        const std::string number = line.substr(4, line.find(':') - 4); // "Nr. N: ..."
        std::ostringstream ignored;
        std::ostringstream refusal;
        second.continued =
            runCommandLine({"--continue", number, "--device", "COM" + std::to_string(kDeviceCom)},
                           r.env, ignored, refusal);
        second.refusal = refusal.str();
    };
    ASSERT_EQ(rig.run(runArgs(rig, rig.dir.path() / "kurve.csv")), 0) << rig.stdErr;

    EXPECT_EQ(second.listed, 0);
    EXPECT_NE(second.list.find("2 Stufen, l\xC3\xA4uft gerade"), std::string::npos) << second.list;
    EXPECT_EQ(second.continued, 2);
    EXPECT_NE(second.refusal.find("wird gerade von einem anderen Programm oder Fenster gemessen"),
              std::string::npos)
        << second.refusal;
    OpenedLibrary opened = SqliteLocoLibrary::open(rig.env.libraryFile);
    ASSERT_TRUE(opened.library);
    const auto runs = opened.library->runsOf(opened.library->locos().value.at(0).id).value;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].state, profiling::RunState::Completed);
    EXPECT_EQ(runs[0].stepsStored, 2) << "each step once, by the first program only";
    EXPECT_FALSE(std::filesystem::exists(rig.env.libraryFile.string() + ".run-" +
                                         std::to_string(runs[0].id) + ".lock"))
        << "the lock file goes with the run's end";
}

// The real program under SIGTERM in the middle of a run: the close road stops the locomotive on
// the wire before the station is let go, and the run counts as stopped.
TEST(ProfilProgram, SigtermStopsTheLocoOnTheWireAndExitsOne) {
    Rig rig;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       QString::fromStdString((rig.dir.path() / "data").string()));
    QProcess program;
    program.setProcessEnvironment(environment);
    QStringList args;
    for (const std::string& arg : runArgs(rig, rig.dir.path() / "kurve.csv")) {
        args << QString::fromStdString(arg);
    }
    program.start(QStringLiteral(QUENDAR_PROFIL_BINARY), args);
    ASSERT_TRUE(program.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (rig.layout.loco.velocity() <= 0.0 && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_GT(rig.layout.loco.velocity(), 0.0) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    while (program.state() != QProcess::NotRunning && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(program.state(), QProcess::NotRunning);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_NE(program.readAllStandardError().toStdString().find("Programm beendet"),
              std::string::npos);
    EXPECT_TRUE(rig.locoStopped());
}

} // namespace
} // namespace quendar::profile

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
