// The Qt lines to the stations against local stand-ins on loopback and a pseudo-terminal: the
// bytes of a drive and a stop arrive exactly, the stand-in's answers come back as the station's
// reports, a Z21 nobody answers (or only a stranger) is reported silent, a refused TCP
// connection and a missing COM port are errors at open, a dropped connection and an unplugged
// line are reported lost, and a link let go of without a close stops the locomotive at once.

#include "fakes/temp_dir.h"
#include "layout/stations.h"
#include "pty_pair.h"
#include "station/dccex_codec.h"
#include "station/qt_open_station.h"
#include "station/z21_codec.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

namespace quendar {
namespace {

using test::TempDir;

// Milliseconds on the steady clock, as the program's timer gives them.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Turns the event loop until `done` holds, within a generous bound.
bool runUntil(const std::function<bool()>& done, int boundMs = 10000) {
    const std::int64_t deadline = nowMs() + boundMs;
    while (nowMs() < deadline) {
        QCoreApplication::processEvents();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Turns the event loop for a while, to show that something does not happen.
void runFor(int ms) {
    (void)runUntil([] { return false; }, ms);
}

LocoSpeed speed(StepMode mode, int step, Direction direction) {
    return LocoSpeed{mode, direction, step, false};
}

bool has(const std::vector<StationReport>& reports, StationReport::Kind kind) {
    return std::any_of(reports.begin(), reports.end(),
                       [kind](const StationReport& r) { return r.kind == kind; });
}

bool hasLocoInfo(const std::vector<StationReport>& reports, int address, const LocoSpeed& s) {
    const StationReport wanted{StationReport::Kind::LocoInfo, address, s};
    return std::find(reports.begin(), reports.end(), wanted) != reports.end();
}

// Collects the station's reports while the event loop turns.
struct Reports {
    std::vector<StationReport> all;
    bool waitFor(CommandStation& station, const std::function<bool()>& done) {
        return runUntil([&] {
            const std::vector<StationReport> more = station.takeReports();
            all.insert(all.end(), more.begin(), more.end());
            return done();
        });
    }
};

// ---- Z21 ----

// A Z21 on 127.0.0.1: the simulated layout's station behind a UDP socket.
struct LocalZ21 {
    LocalZ21() {
        socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram in = socket.receiveDatagram();
                const QByteArray data = in.data();
                heard.emplace_back(data.begin(), data.end());
                station.receive(heard.back());
                for (const Bytes& out : station.takeDatagrams()) {
                    socket.writeDatagram(reinterpret_cast<const char*>(out.data()),
                                         static_cast<qint64>(out.size()), in.senderAddress(),
                                         in.senderPort());
                }
            }
        });
    }
    [[nodiscard]] std::string name() const {
        return "z21:127.0.0.1:" + std::to_string(socket.localPort());
    }

    layout::SimulatedLoco loco{1234};
    layout::SimulatedTrack track{loco};
    layout::SimulatedZ21 station{track};
    QUdpSocket socket;
    std::vector<Bytes> heard;
};

TEST(Z21OverUdp, DriveAndStopArriveExactlyAndRepliesBecomeReports) {
    LocalZ21 z21;
    OpenedStation opened = openStation(z21.name(), nowMs());
    ASSERT_TRUE(opened.link) << opened.error;
    CommandStation& station = opened.link->station();
    Reports reports;
    ASSERT_TRUE(
        reports.waitFor(station, [&] { return has(reports.all, StationReport::Kind::PowerOn); }));
    EXPECT_TRUE(has(reports.all, StationReport::Kind::Answering));

    const LocoSpeed driven = speed(StepMode::Steps128, 77, Direction::Reverse);
    ASSERT_EQ(station.drive(1234, 77, Direction::Reverse, StepMode::Steps128), StationError::None);
    ASSERT_TRUE(reports.waitFor(station, [&] { return hasLocoInfo(reports.all, 1234, driven); }));
    EXPECT_EQ(z21.loco.decoder().commanded(), driven);

    ASSERT_EQ(station.stop(1234), StationError::None);
    opened.link->close(StopKind::Normal);
    const std::vector<Bytes> expected = {
        z21::setBroadcastFlags(z21::kBroadcastDrivingSwitching | z21::kBroadcastSystemState),
        z21::systemStateGetData(),
        z21::setLocoDrive(1234, driven),
        z21::getLocoInfo(1234),
        z21::setLocoDrive(1234, speed(StepMode::Steps128, 0, Direction::Reverse)),
        // The close stops what was driven once more, then logs off.
        z21::setLocoDrive(1234, speed(StepMode::Steps128, 0, Direction::Reverse)),
        z21::logoff(),
    };
    ASSERT_TRUE(runUntil([&] { return z21.heard.size() >= expected.size(); }));
    EXPECT_EQ(z21.heard, expected);
    EXPECT_EQ(station.drive(1234, 5, Direction::Forward, StepMode::Steps128),
              StationError::NotOpen);
}

TEST(Z21OverUdp, StationNobodyAnswersForIsReportedSilentWhateverStrangersSay) {
    // A port where nothing listens: the datagrams go nowhere, as to a Z21 out of reach.
    QUdpSocket gone;
    ASSERT_TRUE(gone.bind(QHostAddress::LocalHost, 0));
    const quint16 port = gone.localPort();
    gone.close();

    StationOpenOptions options;
    options.timing.keepAliveMs = 100;
    options.timing.silentAfterMs = 400;
    OpenedStation opened = openStation("z21:127.0.0.1:" + std::to_string(port), nowMs(), options);
    ASSERT_TRUE(opened.link) << opened.error; // UDP has no connection to refuse
    auto& transport = dynamic_cast<QtUdpTransport&>(opened.link->transport());
    ASSERT_NE(transport.localPort(), 0);

    // Another sender answers in the station's words; it is not the station.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress::LocalHost, 0));
    z21::SystemState state;
    state.trackVoltageMv = 16000;
    const Bytes answer = z21::systemStateDataChanged(state);

    CommandStation& station = opened.link->station();
    Reports reports;
    ASSERT_TRUE(reports.waitFor(station, [&] {
        stranger.writeDatagram(reinterpret_cast<const char*>(answer.data()),
                               static_cast<qint64>(answer.size()), QHostAddress::LocalHost,
                               transport.localPort());
        station.tick(nowMs());
        return has(reports.all, StationReport::Kind::Silent);
    }));
    EXPECT_FALSE(has(reports.all, StationReport::Kind::Answering));
    EXPECT_FALSE(has(reports.all, StationReport::Kind::PowerOn));
    EXPECT_FALSE(opened.link->lost());
}

TEST(Z21OverUdp, HostNameIsResolvedAtOpen) {
    LocalZ21 z21;
    OpenedStation opened =
        openStation("z21:localhost:" + std::to_string(z21.socket.localPort()), nowMs());
    ASSERT_TRUE(opened.link) << opened.error;
    Reports reports;
    EXPECT_TRUE(reports.waitFor(opened.link->station(),
                                [&] { return has(reports.all, StationReport::Kind::PowerOn); }));
}

TEST(OpenStation, TextThatNamesNoStationIsAnError) {
    for (const char* text : {"", "z21:", "dccex:COM0", "ecos:1.2.3.4"}) {
        const OpenedStation opened = openStation(text, nowMs());
        EXPECT_FALSE(opened.link) << text;
        EXPECT_EQ(opened.error, "Zentrale: ung\xFCltige Angabe " + std::string(text) +
                                    " (z21:HOST[:PORT], dccex:COMn oder dccex:HOST[:PORT])");
    }
}

// ---- DCC-EX ----

// The far end of a DCC-EX line: the simulated layout's station, fed and heard by `pump`.
struct DccExEnd {
    layout::SimulatedLoco loco{3};
    layout::SimulatedTrack track{loco};
    layout::SimulatedDccEx station{track};
    std::string heard;
    // Moves bytes both ways; set by the line's rig.
    std::function<void()> pump;
};

// The conversation both lines must carry alike: open, a drive and a stop in 28 steps, the
// replies as reports, and the stop on the way out.
void checkDccExConversation(DccExEnd& end, StationLink& link) {
    CommandStation& station = link.station();
    Reports reports;
    const auto waitFor = [&](const std::function<bool()>& done) {
        return reports.waitFor(station, [&] {
            end.pump();
            return done();
        });
    };
    ASSERT_TRUE(waitFor([&] { return has(reports.all, StationReport::Kind::PowerOn); }))
        << end.heard;
    EXPECT_TRUE(has(reports.all, StationReport::Kind::Answering));

    ASSERT_EQ(station.drive(3, 20, Direction::Forward, StepMode::Steps28), StationError::None);
    const LocoSpeed driven128 =
        speed(StepMode::Steps128, dccex::throttleSpeed(StepMode::Steps28, 20), Direction::Forward);
    ASSERT_TRUE(waitFor([&] { return hasLocoInfo(reports.all, 3, driven128); })) << end.heard;

    ASSERT_EQ(station.stop(3), StationError::None);
    link.close(StopKind::Normal);
    const std::string expected =
        dccex::statusRequest() +
        dccex::throttle(3, dccex::throttleSpeed(StepMode::Steps28, 20), Direction::Forward) +
        dccex::throttle(3, 0, Direction::Forward) + dccex::throttle(3, 0, Direction::Forward);
    ASSERT_TRUE(runUntil([&] {
        end.pump();
        return end.heard.size() >= expected.size();
    }));
    EXPECT_EQ(end.heard, expected);
    EXPECT_EQ(end.loco.decoder().commanded().step, 0);
}

// A DCC-EX station on a TCP port of 127.0.0.1, one throttle at a time.
struct LocalDccExTcp {
    LocalDccExTcp() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            client = server.nextPendingConnection();
            QObject::connect(client, &QTcpSocket::disconnected, [this] { clientGone = true; });
        });
        end.pump = [this] {
            if (client == nullptr) {
                return;
            }
            const QByteArray in = client->readAll();
            end.heard += in.toStdString();
            end.station.receive(std::span(reinterpret_cast<const std::uint8_t*>(in.constData()),
                                          static_cast<std::size_t>(in.size())));
            const std::string out = end.station.takeText();
            client->write(out.data(), static_cast<qint64>(out.size()));
        };
    }
    [[nodiscard]] std::string name() const {
        return "dccex:127.0.0.1:" + std::to_string(server.serverPort());
    }

    DccExEnd end;
    bool clientGone = false; // before the server: its connection may end as the server goes
    QTcpServer server;
    QTcpSocket* client = nullptr;
};

TEST(DccExOverTcp, DriveAndStopArriveExactlyAndRepliesBecomeReports) {
    LocalDccExTcp local;
    OpenedStation opened = openStation(local.name(), nowMs());
    ASSERT_TRUE(opened.link) << opened.error;
    checkDccExConversation(local.end, *opened.link);
    // The connection ends once the stops are out.
    EXPECT_TRUE(runUntil([&] { return local.clientGone; }));
    EXPECT_FALSE(opened.link->lost());
}

TEST(DccExOverTcp, RefusedConnectionIsAnErrorAtOpen) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    const OpenedStation opened = openStation("dccex:127.0.0.1:" + std::to_string(port), nowMs());
    EXPECT_FALSE(opened.link);
    EXPECT_EQ(opened.error, "Zentrale: keine Verbindung zu 127.0.0.1:" + std::to_string(port) +
                                " (Verbindung abgelehnt)");
}

TEST(DccExOverTcp, StationThatNeverAnswersIsReportedSilentNotLost) {
    // Listening but never taking the connection up: the system connects, nobody answers.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    StationOpenOptions options;
    options.timing.keepAliveMs = 100;
    options.timing.silentAfterMs = 400;
    OpenedStation opened =
        openStation("dccex:127.0.0.1:" + std::to_string(mute.serverPort()), nowMs(), options);
    ASSERT_TRUE(opened.link) << opened.error;
    CommandStation& station = opened.link->station();
    Reports reports;
    ASSERT_TRUE(reports.waitFor(station, [&] {
        station.tick(nowMs());
        return has(reports.all, StationReport::Kind::Silent);
    }));
    EXPECT_FALSE(has(reports.all, StationReport::Kind::Answering));
    EXPECT_FALSE(opened.link->lost());
}

TEST(DccExOverTcp, DroppedConnectionIsReportedLostOnce) {
    LocalDccExTcp local;
    OpenedStation opened = openStation(local.name(), nowMs());
    ASSERT_TRUE(opened.link) << opened.error;
    int losses = 0;
    QObject::connect(&opened.link->transport(), &QtStationTransport::lineLost,
                     [&losses] { ++losses; });
    ASSERT_TRUE(runUntil([&] {
        local.end.pump();
        return !local.end.heard.empty();
    }));
    EXPECT_FALSE(opened.link->lost());
    EXPECT_EQ(opened.link->lossText(), "");

    local.client->abort();
    ASSERT_TRUE(runUntil([&] { return opened.link->lost(); }));
    runFor(100);
    EXPECT_EQ(losses, 1);
    EXPECT_EQ(opened.link->lossText(), "Verbindung zur Zentrale verloren");
    EXPECT_EQ(opened.link->station().drive(3, 5, Direction::Forward, StepMode::Steps128),
              StationError::SendFailed);
    opened.link->close(StopKind::Emergency); // nothing to send it over; must not fail
}

TEST(DccExOverTcp, LinkLetGoOfWithoutCloseStopsTheLocoAtOnce) {
    LocalDccExTcp local;
    OpenedStation opened = openStation(local.name(), nowMs());
    ASSERT_TRUE(opened.link) << opened.error;
    ASSERT_EQ(opened.link->station().drive(3, 60, Direction::Reverse, StepMode::Steps128),
              StationError::None);
    opened.link.reset();
    const std::string stop = dccex::throttle(3, dccex::kEmergencyStopSpeed, Direction::Reverse);
    ASSERT_TRUE(runUntil([&] {
        local.end.pump();
        return local.end.heard.ends_with(stop);
    })) << local.end.heard;
}

// A DCC-EX station on a serial line: a pseudo-terminal linked as COM5 in a fresh port folder.
class DccExOverSerial : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.valid()) << pty.error();
        ASSERT_EQ(pty.linkAt(dir.path() / "quendar" / "ports" / "COM5"), "");
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        m_hadXdg = saved != nullptr;
        m_savedXdg = saved ? saved : "";
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        end.pump = [this] {
            const std::vector<std::uint8_t> in = pty.received();
            end.heard.append(in.begin(), in.end());
            end.station.receive(in);
            const std::string out = end.station.takeText();
            if (!out.empty()) {
                pty.send(std::vector<std::uint8_t>(out.begin(), out.end()));
            }
        };
    }
    void TearDown() override {
        if (m_hadXdg) {
            ::setenv("XDG_CONFIG_HOME", m_savedXdg.c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    TempDir dir;
    // Held, so the line settings can be read back after the program set them.
    PtyPair pty{SlaveSide::Held};
    DccExEnd end;
    bool m_hadXdg = false;
    std::string m_savedXdg;
};

TEST_F(DccExOverSerial, DriveAndStopArriveExactlyAtTheLinesSpeed) {
    OpenedStation opened = openStation("dccex:COM5", nowMs());
    ASSERT_TRUE(opened.link) << opened.error;
    termios settings{};
    ASSERT_EQ(::tcgetattr(pty.slaveFd(), &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B115200));
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    checkDccExConversation(end, *opened.link);
}

TEST_F(DccExOverSerial, UnpluggedLineIsReportedLost) {
    OpenedStation opened = openStation("dccex:COM5", nowMs());
    ASSERT_TRUE(opened.link) << opened.error;
    ASSERT_TRUE(runUntil([&] {
        end.pump();
        return !end.heard.empty();
    }));
    EXPECT_FALSE(opened.link->lost());

    pty.close();
    ASSERT_TRUE(runUntil([&] { return opened.link->lost(); }));
    EXPECT_TRUE(opened.link->lossText().starts_with(
        "Zentrale: Verbindung zur COM-Schnittstelle 5 verloren"))
        << opened.link->lossText();
    EXPECT_EQ(opened.link->station().drive(3, 5, Direction::Forward, StepMode::Steps128),
              StationError::SendFailed);
}

TEST_F(DccExOverSerial, PortThatLeadsNowhereIsAnErrorAtOpen) {
    std::filesystem::create_symlink(dir.path() / "ttyUSB9",
                                    dir.path() / "quendar" / "ports" / "COM6");
    const OpenedStation opened = openStation("dccex:COM6", nowMs());
    EXPECT_FALSE(opened.link);
    EXPECT_EQ(opened.error, "Zentrale: COM-Schnittstelle 6 konnte nicht ge\xF6"
                            "ffnet werden!\nNicht vorhanden");
}

} // namespace
} // namespace quendar

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
