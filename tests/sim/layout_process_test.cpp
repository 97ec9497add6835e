// quendar-sim --layout as a process, driven by the program's own station code over its real
// lines: the Z21 over UDP, DCC-EX over TCP and over a pseudo-terminal's COM link. Each road
// shows that the station answers (power, loco info), that commands reach the simulated decoder
// (its speed moves the locomotive past the device; a POM write changes its CV), that the
// device's port tells the pass with the right direction byte, 170 and, on 105, a record whose
// time is that of the modelled speed, and that SIGTERM ends the simulator with its links gone.

#include "core/record.h"
#include "fakes/temp_dir.h"
#include "layout/locomotive.h"
#include "layout/loop.h"
#include "station/qt_open_station.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace quendar {
namespace {

using test::TempDir;

constexpr int kAddress = 3;
constexpr int kDeviceCom = 41;
constexpr int kDccExCom = 42;
// A lap of the loop at the speeds below takes well under a second of wall time.
constexpr const char* kTimeScale = "10";

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool runUntil(const std::function<bool()>& done, int boundMs = 15000) {
    const std::int64_t deadline = nowMs() + boundMs;
    while (nowMs() < deadline) {
        QCoreApplication::processEvents();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool hasKind(const std::vector<StationReport>& reports, StationReport::Kind kind) {
    return std::any_of(reports.begin(), reports.end(),
                       [kind](const StationReport& r) { return r.kind == kind; });
}

bool hasLocoInfo(const std::vector<StationReport>& reports, const LocoSpeed& speed) {
    const StationReport wanted{StationReport::Kind::LocoInfo, kAddress, speed};
    return std::find(reports.begin(), reports.end(), wanted) != reports.end();
}

// The simulator in layout mode, with a port folder of its own that this process shares (so the
// station code finds the DCC-EX line by its COM number).
class LayoutSim : public ::testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        m_hadXdg = saved != nullptr;
        m_savedXdg = saved ? saved : "";
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.path().string()));
        sim.setProcessEnvironment(env);
        sim.setProcessChannelMode(QProcess::MergedChannels);
        sim.start(QUENDAR_SIM_BINARY,
                  {"--layout", "--com", QString::number(kDeviceCom), "--dccex-com",
                   QString::number(kDccExCom), "--z21-port", "0", "--dccex-tcp-port", "0",
                   "--address", QString::number(kAddress), "--time-scale", kTimeScale, "--noise",
                   "0", "--seed", "1"});
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(waitForOutput("Lok 3,")) << output;
        z21Port = portAfter("Z21 auf UDP 127.0.0.1:");
        tcpPort = portAfter("DCC-EX auf TCP 127.0.0.1:");
        ASSERT_GT(z21Port, 0) << output;
        ASSERT_GT(tcpPort, 0) << output;
        openDevicePort();
    }

    void TearDown() override {
        if (deviceFd >= 0) {
            ::close(deviceFd);
        }
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(5000);
        }
        if (m_hadXdg) {
            ::setenv("XDG_CONFIG_HOME", m_savedXdg.c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    [[nodiscard]] std::filesystem::path link(int com) const {
        return dir.path() / "quendar" / "ports" / ("COM" + std::to_string(com));
    }

    void readOutput() { output += sim.readAll().toStdString(); }

    bool waitForOutput(const std::string& text) {
        return runUntil([&] {
            readOutput();
            return output.find(text) != std::string::npos;
        });
    }

    int portAfter(const std::string& prefix) {
        std::smatch match;
        const std::regex pattern(std::regex_replace(prefix, std::regex(R"([.])"), R"(\.)") +
                                 "([0-9]+)");
        return std::regex_search(output, match, pattern) ? std::stoi(match[1]) : 0;
    }

    // The device's line as the program opens it: raw, so every byte comes through unchanged.
    void openDevicePort() {
        deviceFd = ::open(link(kDeviceCom).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(deviceFd, 0);
        termios settings{};
        ASSERT_EQ(::tcgetattr(deviceFd, &settings), 0);
        ::cfmakeraw(&settings);
        ASSERT_EQ(::tcsetattr(deviceFd, TCSANOW, &settings), 0);
    }

    void readDevice() {
        std::uint8_t buffer[256];
        for (;;) {
            const ssize_t n = ::read(deviceFd, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            fromDevice.insert(fromDevice.end(), buffer, buffer + n);
        }
    }

    // Waits for one whole pass (its direction byte, then 170), asks for the record with 105 and
    // returns it; the direction byte is left in `passByte`. Fails the test if any is missing.
    MeasurementRecord nextPass(std::uint8_t& passByte) {
        fromDevice.clear();
        const bool passed = runUntil([&] {
            readDevice();
            return std::find(fromDevice.begin(), fromDevice.end(), layout::kResultReady) !=
                   fromDevice.end();
        });
        EXPECT_TRUE(passed) << output;
        const auto begin = std::find_if(fromDevice.begin(), fromDevice.end(), [](std::uint8_t b) {
            return b == layout::kRunLeftToRight || b == layout::kRunRightToLeft;
        });
        EXPECT_NE(begin, fromDevice.end());
        passByte = begin == fromDevice.end() ? 0 : *begin;

        const std::uint8_t request = layout::kRequestBlock;
        EXPECT_EQ(::write(deviceFd, &request, 1), 1);
        fromDevice.clear();
        const bool delivered = runUntil([&] {
            readDevice();
            return fromDevice.size() >= kRecordSize;
        });
        EXPECT_TRUE(delivered) << output;
        MeasurementRecord record{};
        if (fromDevice.size() >= kRecordSize) {
            std::copy_n(fromDevice.begin(), kRecordSize, record.begin());
        }
        return record;
    }

    // The record of a pass at the locomotive's true steady speed, with the decoder's CVs as
    // written: the loop is noise-free here, so the time differs by no more than its rounding.
    static void expectRecordOfSpeed(const MeasurementRecord& record, double mmPerS) {
        EXPECT_EQ(record[kRecordSize - 1], recordCheckByte(record));
        EXPECT_EQ(recordDistanceMm(record), 500);
        const double timeMs = recordTimeCount(record) * static_cast<double>(kTickMs);
        EXPECT_NEAR(timeMs, 500.0 / mmPerS * 1000.0, 500.0 / mmPerS * 1000.0 * 0.005);
    }

    // SIGTERM: the simulator says why it stops, exits with 0 and takes its links along.
    void expectCleanEndOnSigterm() {
        sim.terminate();
        ASSERT_TRUE(sim.waitForFinished(5000));
        readOutput();
        EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.exitCode(), 0);
        EXPECT_NE(output.find("stopped by signal 15"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::is_symlink(link(kDeviceCom)));
        EXPECT_FALSE(std::filesystem::is_symlink(link(kDccExCom)));
    }

    TempDir dir;
    QProcess sim;
    std::string output;
    int z21Port = 0;
    int tcpPort = 0;
    int deviceFd = -1;
    std::vector<std::uint8_t> fromDevice;
    bool m_hadXdg = false;
    std::string m_savedXdg;
};

struct Reports {
    std::vector<StationReport> all;
    bool waitFor(CommandStation& station, const std::function<bool()>& done) {
        return runUntil([&] {
            station.tick(nowMs());
            const std::vector<StationReport> more = station.takeReports();
            all.insert(all.end(), more.begin(), more.end());
            return done();
        });
    }
};

TEST_F(LayoutSim, Z21DrivesTheLocoPastTheDeviceAndWritesItsDecoder) {
    OpenedStation opened = openStation("z21:127.0.0.1:" + std::to_string(z21Port), nowMs());
    ASSERT_TRUE(opened.link) << opened.error;
    CommandStation& station = opened.link->station();
    Reports reports;

    // The track starts powered; switching it off and on shows both answers are the station's.
    ASSERT_EQ(station.setTrackPower(false), StationError::None);
    ASSERT_TRUE(reports.waitFor(station, [&] {
        return hasKind(reports.all, StationReport::Kind::PowerOff);
    })) << output;
    ASSERT_EQ(station.setTrackPower(true), StationError::None);
    ASSERT_TRUE(reports.waitFor(station, [&] {
        return hasKind(reports.all, StationReport::Kind::PowerOn);
    })) << output;

    // Vhigh lowered on the main before driving: the passes must show the slower curve.
    ASSERT_EQ(station.writeCvOnMain(kAddress, layout::kCvTopVoltage, 200), StationError::None);
    ASSERT_TRUE(waitForOutput("CV 5 = 200")) << output;

    const LocoSpeed driven{StepMode::Steps128, Direction::Forward, 64, false};
    ASSERT_EQ(station.drive(kAddress, 64, Direction::Forward, StepMode::Steps128),
              StationError::None);
    ASSERT_EQ(station.requestLocoInfo(kAddress), StationError::None);
    ASSERT_TRUE(reports.waitFor(station, [&] { return hasLocoInfo(reports.all, driven); }))
        << output;

    layout::SimulatedLoco model(kAddress);
    model.decoder().writeCv(layout::kCvTopVoltage, 200);
    const double trueSpeed = model.trueSpeed(driven);
    ASSERT_GT(trueSpeed, 0.0);

    std::uint8_t passByte = 0;
    (void)nextPass(passByte); // may still carry the acceleration
    EXPECT_EQ(passByte, layout::kRunLeftToRight);
    const MeasurementRecord record = nextPass(passByte);
    EXPECT_EQ(passByte, layout::kRunLeftToRight);
    expectRecordOfSpeed(record, trueSpeed);

    opened.link->close(StopKind::Normal);
    ASSERT_TRUE(waitForOutput("Fahrstufe 0/128")) << output;
    expectCleanEndOnSigterm();
}

TEST_F(LayoutSim, DccExOverTcpAndOverThePtyLinkDriveTheSameLoco) {
    OpenedStation tcp = openStation("dccex:127.0.0.1:" + std::to_string(tcpPort), nowMs());
    ASSERT_TRUE(tcp.link) << tcp.error;
    CommandStation& overTcp = tcp.link->station();
    Reports tcpReports;
    ASSERT_EQ(overTcp.setTrackPower(true), StationError::None);
    ASSERT_TRUE(tcpReports.waitFor(overTcp, [&] {
        return hasKind(tcpReports.all, StationReport::Kind::PowerOn);
    })) << output;

    const LocoSpeed reverse{StepMode::Steps128, Direction::Reverse, 80, false};
    ASSERT_EQ(overTcp.drive(kAddress, 80, Direction::Reverse, StepMode::Steps128),
              StationError::None);
    ASSERT_TRUE(tcpReports.waitFor(overTcp, [&] { return hasLocoInfo(tcpReports.all, reverse); }))
        << output;

    std::uint8_t passByte = 0;
    (void)nextPass(passByte);
    EXPECT_EQ(passByte, layout::kRunRightToLeft);
    const MeasurementRecord record = nextPass(passByte);
    EXPECT_EQ(passByte, layout::kRunRightToLeft);
    expectRecordOfSpeed(record, layout::SimulatedLoco(kAddress).trueSpeed(reverse));

    // The serial line reaches the same decoder: a CV written there and a stop seen on the track.
    OpenedStation serial = openStation("dccex:COM" + std::to_string(kDccExCom), nowMs());
    ASSERT_TRUE(serial.link) << serial.error;
    CommandStation& overSerial = serial.link->station();
    Reports serialReports;
    ASSERT_EQ(overSerial.writeCvOnMain(kAddress, layout::kCvAcceleration, 0), StationError::None);
    ASSERT_TRUE(waitForOutput("CV 3 = 0 (vorher 3)")) << output;
    const LocoSpeed stopped{StepMode::Steps128, Direction::Reverse, 0, false};
    ASSERT_EQ(overSerial.drive(kAddress, 0, Direction::Reverse, StepMode::Steps128),
              StationError::None);
    ASSERT_TRUE(serialReports.waitFor(overSerial, [&] {
        return hasLocoInfo(serialReports.all, stopped);
    })) << output;
    ASSERT_TRUE(waitForOutput("Fahrstufe 0/128")) << output;

    serial.link->close(StopKind::Normal);
    tcp.link->close(StopKind::Normal);
    expectCleanEndOnSigterm();
}

TEST_F(LayoutSim, FaultsCalledInOnStandardInputReachTheStationsClient) {
    StationOpenOptions options;
    options.timing.keepAliveMs = 250;
    options.timing.silentAfterMs = 1000;
    OpenedStation opened =
        openStation("z21:127.0.0.1:" + std::to_string(z21Port), nowMs(), options);
    ASSERT_TRUE(opened.link) << opened.error;
    CommandStation& station = opened.link->station();
    Reports reports;
    ASSERT_EQ(station.setTrackPower(true), StationError::None);
    ASSERT_TRUE(reports.waitFor(station, [&] {
        return hasKind(reports.all, StationReport::Kind::PowerOn);
    })) << output;

    const struct {
        const char* command;
        StationReport::Kind heard;
    } cases[] = {
        {"kurzschluss\n", StationReport::Kind::ShortCircuit},
        {"nothalt\n", StationReport::Kind::EmergencyStop},
        {"stumm\n", StationReport::Kind::Silent},
        {"antworten\n", StationReport::Kind::Answering},
    };
    for (const auto& c : cases) {
        reports.all.clear();
        sim.write(c.command);
        EXPECT_TRUE(reports.waitFor(station, [&] { return hasKind(reports.all, c.heard); }))
            << c.command << output;
    }
    opened.link->close(StopKind::Normal);
    expectCleanEndOnSigterm();
}

TEST_F(LayoutSim, PortsInUseAreRefusedAndLeaveTheFirstSimulatorsLinks) {
    const struct {
        const char* option;
        int port;
        const char* why;
    } cases[] = {
        {"--z21-port", z21Port, "Z21 UDP port"},
        {"--dccex-tcp-port", tcpPort, "DCC-EX TCP port"},
    };
    for (const auto& c : cases) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.path().string()));
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList others = QString(c.option) == "--z21-port"
                                       ? QStringList{"--dccex-tcp-port", "0"}
                                       : QStringList{"--z21-port", "0"};
        second.start(QUENDAR_SIM_BINARY, QStringList{"--layout", "--com", "43", "--dccex-com", "44",
                                                     c.option, QString::number(c.port)} +
                                             others);
        ASSERT_TRUE(second.waitForFinished(5000)) << c.option;
        const std::string said = second.readAll().toStdString();
        EXPECT_EQ(second.exitCode(), 1) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::is_symlink(link(43))) << said;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link(kDeviceCom)));
    expectCleanEndOnSigterm();
}

} // namespace
} // namespace quendar

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
