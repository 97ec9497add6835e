// quendar-profil --match as a script runs it, in process: a Z21 on a UDP port of 127.0.0.1 or a
// DCC-EX on a serial line, and the device on a pseudo-terminal, played by the simulated layout
// with its time sped up. The values land on the simulated decoder through programming on the
// main, over either station.

#include "layout_rig.h"
#include "profile/cli.h"
#include "profile/sqlite_loco_library.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quendar::profile {
namespace {

const char* nameOf(RigStation kind) {
    return kind == RigStation::Z21 ? "Z21" : "DCC-EX";
}

// A short profiling run of the rig's locomotive, forward over a few steps of 28.
std::vector<std::string> runArgs(const Rig& rig, RigStation station, const std::string& name) {
    return {"--station",     rig.station(station),
            "--device",      "COM" + std::to_string(kDeviceCom),
            "--address",     "3",
            "--speed-steps", "28",
            "--points",      "1,2,4,8,14,20,28",
            "--direction",   "forward",
            "--settle",      "0.5",
            "--passes",      "2:3",
            "--tolerance",   "5",
            "--stall",       "3",
            "--name",        name};
}

std::vector<std::string> matchArgs(const Rig& rig, RigStation station, const std::string& target,
                                   std::vector<std::string> extra) {
    std::vector<std::string> args = runArgs(rig, station, "V 100");
    args.push_back("--match");
    args.push_back(target);
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<std::string> matchArgs(const Rig& rig, const std::string& target,
                                   std::vector<std::string> extra) {
    return matchArgs(rig, RigStation::Z21, target, std::move(extra));
}

// The values the library says were written last to locomotive "V 100", CV by CV.
std::map<int, int> writtenInLibrary(const Rig& rig) {
    std::map<int, int> written;
    OpenedLibrary opened = SqliteLocoLibrary::open(rig.env.libraryFile);
    EXPECT_TRUE(opened.library);
    if (!opened.library) {
        return written;
    }
    const auto locos = opened.library->locos().value;
    const auto loco = std::find_if(locos.begin(), locos.end(),
                                   [](const profiling::Loco& l) { return l.name == "V 100"; });
    if (loco == locos.end()) {
        return written;
    }
    for (const profiling::KnownCv& known : opened.library->knownCvs(loco->id).value) {
        if (known.source == profiling::CvSource::Written) {
            written[known.cv] = known.value;
        }
    }
    return written;
}

// Each matching below runs once over each station protocol.
class ProfilMatchOverStation : public ::testing::TestWithParam<RigStation> {};

INSTANTIATE_TEST_SUITE_P(BothProtocols, ProfilMatchOverStation,
                         ::testing::Values(RigStation::Z21, RigStation::DccEx),
                         [](const auto& info) {
                             return std::string(info.param == RigStation::Z21 ? "Z21" : "DccEx");
                         });

TEST_P(ProfilMatchOverStation, ALineTargetIsMatchedWithExitZeroAndTheValuesOnTheDecoder) {
    Rig rig;
    const std::filesystem::path exported = rig.dir.path() / "werte.txt";
    ASSERT_EQ(rig.run(matchArgs(rig, GetParam(), "line:30-120",
                                {"--yes", "--cv29", "6", "--export-cvs", exported.string()})),
              0)
        << nameOf(GetParam()) << ": " << rig.stdErr;
    EXPECT_NE(rig.stdErr.find("CV 5: "), std::string::npos) << rig.stdErr;
    // The last writes wait in this end's socket until the loop turns.
    EXPECT_TRUE(rig.locoStopped());
    const std::map<int, int> written = writtenInLibrary(rig);
    ASSERT_FALSE(written.empty());
    for (const auto& [cv, value] : written) {
        EXPECT_EQ(rig.layout.loco.decoder().cv(cv), value) << "CV " << cv;
    }
    // The exported list is what the decoder holds, one "CV value" line each.
    std::ifstream file(exported);
    int lines = 0;
    for (int cv = 0, value = 0; file >> cv >> value; ++lines) {
        EXPECT_EQ(rig.layout.loco.decoder().cv(cv), value) << "CV " << cv;
    }
    EXPECT_GE(lines, 4);
    // Three-point: the curve's bit of CV 29 cleared, the others as given.
    EXPECT_EQ(rig.layout.loco.decoder().cv(29), 6);
}

TEST_P(ProfilMatchOverStation, ATargetBeyondReachEndsWithThreeTheBestValuesWrittenAndTheStepNamed) {
    Rig rig;
    ASSERT_EQ(rig.run(matchArgs(rig, GetParam(), "line:5-250", {"--yes", "--rounds", "3"})), 3)
        << nameOf(GetParam()) << ": " << rig.stdErr;
    EXPECT_NE(rig.stdErr.find("Stufe 28"), std::string::npos) << rig.stdErr;
    // The last writes wait in this end's socket until the loop turns.
    EXPECT_TRUE(rig.locoStopped());
    const std::map<int, int> written = writtenInLibrary(rig);
    ASSERT_FALSE(written.empty());
    for (const auto& [cv, value] : written) {
        EXPECT_EQ(rig.layout.loco.decoder().cv(cv), value) << "CV " << cv;
    }
}

// Another locomotive's curve from the library as the target: the same locomotive measured first
// as "Vorbild" with a lower top voltage (CV 5), then put back to the factory's values and
// matched to it. The matched CV 5 must come out near the one the curve was measured with.
TEST_P(ProfilMatchOverStation, ALocoTargetIsMatchedFromTheOtherLocosCurveInTheLibrary) {
    Rig rig;
    constexpr int kOtherTop = 150;
    const int factoryTop = rig.layout.loco.decoder().cv(layout::kCvTopVoltage);
    rig.layout.loco.decoder().writeCv(layout::kCvTopVoltage, kOtherTop);
    ASSERT_EQ(rig.run(runArgs(rig, GetParam(), "Vorbild")), 0)
        << nameOf(GetParam()) << ": " << rig.stdErr;
    ASSERT_TRUE(rig.locoStopped());
    rig.layout.loco.decoder().writeCv(layout::kCvTopVoltage, factoryTop);

    ASSERT_EQ(rig.run(matchArgs(rig, GetParam(), "loco:Vorbild", {"--yes", "--cv29", "6"})), 0)
        << nameOf(GetParam()) << ": " << rig.stdErr;
    EXPECT_TRUE(rig.locoStopped());
    const std::map<int, int> written = writtenInLibrary(rig);
    ASSERT_EQ(written.count(layout::kCvTopVoltage), 1u) << rig.stdErr;
    for (const auto& [cv, value] : written) {
        EXPECT_EQ(rig.layout.loco.decoder().cv(cv), value) << "CV " << cv;
    }
    EXPECT_NEAR(written.at(layout::kCvTopVoltage), kOtherTop, 12) << rig.stdErr;
}

TEST(ProfilMatchCommandLine, WithoutYesNothingIsWrittenAndTheExitIsTwo) {
    Rig rig;
    const int cv5 = rig.layout.loco.decoder().cv(5);
    ASSERT_EQ(rig.run(matchArgs(rig, "line:20-120", {})), 2) << rig.stdErr;
    EXPECT_NE(rig.stdErr.find("--yes"), std::string::npos) << rig.stdErr;
    EXPECT_NE(rig.stdErr.find("CV 5: "), std::string::npos) << rig.stdErr;
    EXPECT_EQ(rig.layout.loco.decoder().cv(5), cv5);
    EXPECT_TRUE(writtenInLibrary(rig).empty());
    EXPECT_TRUE(rig.locoStopped());
}

TEST(ProfilMatchCommandLine, WhatCannotStartEndsWithExitTwoAndAReason) {
    Rig rig;
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        const char* target;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"table without CV 29", {"--method", "table", "--yes"}, "line:20-120", "CV 29"},
        {"no curve of the other loco", {"--yes"}, "loco:Gibt es nicht", "Gibt es nicht"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.run(matchArgs(rig, c.target, c.extra)), 2) << c.what;
        EXPECT_NE(rig.stdErr.find(c.reason), std::string::npos) << c.what << ": " << rig.stdErr;
    }
}

// The real program under SIGTERM in the middle of a matching's first measurement: the
// locomotive is told to stop on the wire, nothing is written and the exit is 1.
TEST(ProfilMatchProgram, SigtermStopsTheLocoOnTheWireAndExitsOne) {
    Rig rig;
    const int cv5 = rig.layout.loco.decoder().cv(5);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       QString::fromStdString((rig.dir.path() / "data").string()));
    QProcess program;
    program.setProcessEnvironment(environment);
    QStringList args;
    for (const std::string& arg : matchArgs(rig, "line:30-120", {"--yes"})) {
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
    EXPECT_EQ(program.exitCode(), 1) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(rig.locoStopped());
    EXPECT_EQ(rig.layout.loco.decoder().cv(5), cv5);
}

} // namespace
} // namespace quendar::profile

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
