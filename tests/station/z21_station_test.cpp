#include "station/dccex_station.h"
#include "station/z21_codec.h"
#include "station/z21_station.h"

#include "fake_station_transport.h"

#include <gtest/gtest.h>

namespace quendar {
namespace {

using Kind = StationReport::Kind;

StationReport plain(Kind kind) {
    StationReport r;
    r.kind = kind;
    return r;
}

StationReport locoReport(int address, LocoSpeed speed) {
    StationReport r;
    r.kind = Kind::LocoInfo;
    r.address = address;
    r.speed = speed;
    return r;
}

// ---- What both stations share: arguments, the closed state, the stop on the way out ---------

template <typename Station> class AnyStation : public ::testing::Test {
protected:
    test::FakeStationTransport transport;
    Station station{transport};
};

using Stations = ::testing::Types<Z21Station, DccExStation>;
TYPED_TEST_SUITE(AnyStation, Stations);

TYPED_TEST(AnyStation, RefusesBadArgumentsAndSendsNothingForThem) {
    auto& s = this->station;
    EXPECT_EQ(s.drive(3, 1, Direction::Forward, StepMode::Steps28), StationError::NotOpen);
    EXPECT_EQ(s.setTrackPower(true), StationError::NotOpen);
    EXPECT_EQ(s.stop(3), StationError::NotOpen);
    EXPECT_EQ(s.emergencyStop(3), StationError::NotOpen);
    EXPECT_EQ(s.writeCvOnMain(3, 29, 6), StationError::NotOpen);
    EXPECT_EQ(s.requestLocoInfo(3), StationError::NotOpen);
    EXPECT_TRUE(this->transport.take().empty());

    ASSERT_EQ(s.open(0), StationError::None);
    this->transport.take();
    const std::pair<StationError, StationError> rows[] = {
        {s.drive(0, 1, Direction::Forward, StepMode::Steps28), StationError::BadAddress},
        {s.drive(10000, 1, Direction::Forward, StepMode::Steps28), StationError::BadAddress},
        {s.drive(3, 29, Direction::Forward, StepMode::Steps28), StationError::BadStep},
        {s.drive(3, 127, Direction::Forward, StepMode::Steps128), StationError::BadStep},
        {s.drive(3, -1, Direction::Forward, StepMode::Steps128), StationError::BadStep},
        {s.stop(0), StationError::BadAddress},
        {s.emergencyStop(10000), StationError::BadAddress},
        {s.writeCvOnMain(0, 29, 6), StationError::BadAddress},
        {s.writeCvOnMain(3, 0, 6), StationError::BadCv},
        {s.writeCvOnMain(3, 1025, 6), StationError::BadCv},
        {s.writeCvOnMain(3, 29, 256), StationError::BadCv},
        {s.writeCvOnMain(3, 29, -1), StationError::BadCv},
        {s.requestLocoInfo(10000), StationError::BadAddress},
    };
    for (const auto& [actual, expected] : rows) {
        EXPECT_EQ(actual, expected);
    }
    EXPECT_TRUE(this->transport.take().empty());
    // Refused commands drove nothing, so the way out has nothing to stop.
    s.close(StopKind::Normal);
    for (const Bytes& b : this->transport.take()) {
        EXPECT_NE(b.size(), 10u) << "a drive command went out on close";
        EXPECT_NE(std::string(b.begin(), b.end()).rfind("<t", 0), 0u);
    }
}

TYPED_TEST(AnyStation, AFailedSendIsReportedAndTheLocoIsStillStoppedOnClose) {
    auto& s = this->station;
    ASSERT_EQ(s.open(0), StationError::None);
    this->transport.refuse = true;
    EXPECT_EQ(s.drive(3, 5, Direction::Forward, StepMode::Steps128), StationError::SendFailed);
    this->transport.refuse = false;
    this->transport.take();
    s.close(StopKind::Normal);
    const auto sent = this->transport.take();
    ASSERT_FALSE(sent.empty());
    // The stop is the first thing on the way out.
    const Bytes z21Stop = z21::setLocoDrive(3, {StepMode::Steps128, Direction::Forward, 0, false});
    const std::string dccStop = "<t 3 0 1>";
    EXPECT_TRUE(sent[0] == z21Stop || std::string(sent[0].begin(), sent[0].end()) == dccStop);
}

TYPED_TEST(AnyStation, AfterCloseNothingGoesOutAnyMore) {
    auto& s = this->station;
    ASSERT_EQ(s.open(0), StationError::None);
    s.close(StopKind::Normal);
    this->transport.take();
    EXPECT_EQ(s.drive(3, 1, Direction::Forward, StepMode::Steps128), StationError::NotOpen);
    s.tick(60000);
    s.close(StopKind::Emergency);
    EXPECT_TRUE(this->transport.take().empty());
    EXPECT_TRUE(s.takeReports().empty());
}

// ---- Z21 ------------------------------------------------------------------------------------

class Z21StationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(station.open(0), StationError::None);
        transport.take();
    }
    void receive(const Bytes& datagram) { station.receive(datagram); }
    // A system state with the given central state bits.
    static Bytes state(std::uint8_t central) {
        z21::SystemState s;
        s.centralState = central;
        return z21::systemStateDataChanged(s);
    }

    test::FakeStationTransport transport;
    Z21Station station{transport};
};

TEST(Z21StationOpen, AsksForItsBroadcastsAndTheStateFirst) {
    test::FakeStationTransport transport;
    Z21Station station(transport);
    ASSERT_EQ(station.open(0), StationError::None);
    const std::vector<Bytes> expected = {
        {0x08, 0x00, 0x50, 0x00, 0x01, 0x01, 0x00, 0x00},
        {0x04, 0x00, 0x85, 0x00},
    };
    EXPECT_EQ(transport.take(), expected);
}

TEST_F(Z21StationTest, EachCommandPutsItsDatagramsOnTheWire) {
    const LocoSpeed fwd28{StepMode::Steps28, Direction::Forward, 10, false};
    ASSERT_EQ(station.setTrackPower(true), StationError::None);
    ASSERT_EQ(station.drive(3, 10, Direction::Forward, StepMode::Steps28), StationError::None);
    ASSERT_EQ(station.drive(3, 11, Direction::Forward, StepMode::Steps28), StationError::None);
    ASSERT_EQ(station.stop(3), StationError::None);
    ASSERT_EQ(station.emergencyStop(3), StationError::None);
    ASSERT_EQ(station.writeCvOnMain(3, 29, 6), StationError::None);
    ASSERT_EQ(station.requestLocoInfo(128), StationError::None);
    ASSERT_EQ(station.setTrackPower(false), StationError::None);
    LocoSpeed eleven = fwd28;
    eleven.step = 11;
    LocoSpeed stopped = fwd28;
    stopped.step = 0;
    const std::vector<Bytes> expected = {
        z21::setTrackPower(true),
        z21::setLocoDrive(3, fwd28),
        z21::getLocoInfo(3), // only with the first command for an address
        z21::setLocoDrive(3, eleven),
        z21::setLocoDrive(3, stopped), // stop keeps the step mode and
                                       // the direction
        z21::setLocoEmergencyStop(3),
        z21::cvPomWriteByte(3, 29, 6),
        z21::getLocoInfo(128),
        z21::setTrackPower(false),
    };
    EXPECT_EQ(transport.take(), expected);
}

TEST_F(Z21StationTest, KeepAliveGoesOutEveryFiveSecondsWhileTheStationAnswers) {
    std::vector<std::int64_t> asked;
    for (std::int64_t now = 100; now <= 30000; now += 100) {
        station.tick(now);
        for (const Bytes& b : transport.take()) {
            EXPECT_EQ(b, z21::systemStateGetData());
            asked.push_back(now);
            receive(state(0));
        }
    }
    EXPECT_EQ(asked, (std::vector<std::int64_t>{5000, 10000, 15000, 20000, 25000, 30000}));
    const auto reports = station.takeReports();
    EXPECT_EQ(reports, (std::vector<StationReport>{plain(Kind::Answering), plain(Kind::PowerOn)}));
}

TEST_F(Z21StationTest, SilenceIsReportedOnceAndTheReturnToo) {
    for (std::int64_t now = 100; now < 12000; now += 100) {
        station.tick(now);
    }
    EXPECT_TRUE(station.takeReports().empty());
    station.tick(12000);
    EXPECT_EQ(station.takeReports(), std::vector<StationReport>{plain(Kind::Silent)});
    for (std::int64_t now = 12100; now <= 20000; now += 100) {
        station.tick(now);
    }
    EXPECT_TRUE(station.takeReports().empty());
    // Still asked while silent, so that it can be heard again.
    EXPECT_EQ(transport.take().size(), 4u); // at 5, 10, 15 and 20 s
    receive(state(0));
    EXPECT_EQ(station.takeReports(),
              (std::vector<StationReport>{plain(Kind::Answering), plain(Kind::PowerOn)}));
    station.tick(31900);
    EXPECT_TRUE(station.takeReports().empty());
    station.tick(32000);
    EXPECT_EQ(station.takeReports(), std::vector<StationReport>{plain(Kind::Silent)});
}

TEST_F(Z21StationTest, StationStatesBecomeReportsWhenTheyChange) {
    const LocoSpeed running{StepMode::Steps128, Direction::Reverse, 40, false};
    struct Step {
        Bytes datagram;
        std::vector<StationReport> reports;
    };
    const Step steps[] = {
        {state(0), {plain(Kind::Answering), plain(Kind::PowerOn)}},
        {state(0), {}},
        {z21::broadcastTrackPower(false), {plain(Kind::PowerOff)}},
        {state(z21::kCentralTrackVoltageOff), {}},
        {z21::broadcastTrackPower(true), {plain(Kind::PowerOn)}},
        {z21::broadcastShortCircuit(), {plain(Kind::ShortCircuit)}},
        {state(z21::kCentralTrackVoltageOff | z21::kCentralShortCircuit), {plain(Kind::PowerOff)}},
        {state(0), {plain(Kind::PowerOn)}},
        {z21::broadcastStopped(), {plain(Kind::EmergencyStop)}},
        {state(z21::kCentralEmergencyStop), {}},
        {state(0), {}},
        {state(z21::kCentralEmergencyStop), {plain(Kind::EmergencyStop)}},
        {z21::broadcastTrackPower(true), {}}, // resumed, the power was on all along
        {z21::broadcastStopped(), {plain(Kind::EmergencyStop)}},
        {z21::locoInfo({3, running, false}), {locoReport(3, running)}},
        {z21::locoInfo({3, running, false}), {locoReport(3, running)}},
        {z21::getLocoInfo(3), {}}, // a client's request is no news
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        receive(step.datagram);
        EXPECT_EQ(station.takeReports(), step.reports);
    }
}

TEST_F(Z21StationTest, ReportsOfOneDatagramComeInItsOrder) {
    const LocoSpeed halt{StepMode::Steps28, Direction::Forward, 0, true};
    Bytes datagram = z21::broadcastShortCircuit();
    for (const Bytes& more : {z21::broadcastTrackPower(false), z21::locoInfo({9999, halt, true})}) {
        datagram.insert(datagram.end(), more.begin(), more.end());
    }
    receive(datagram);
    EXPECT_EQ(station.takeReports(),
              (std::vector<StationReport>{plain(Kind::Answering), plain(Kind::ShortCircuit),
                                          plain(Kind::PowerOff), locoReport(9999, halt)}));
}

TEST_F(Z21StationTest, CloseStopsEveryLocoDrivenThenLogsOff) {
    station.drive(9999, 50, Direction::Reverse, StepMode::Steps128);
    station.drive(3, 10, Direction::Forward, StepMode::Steps28);
    station.emergencyStop(5);
    transport.take();
    station.close(StopKind::Normal);
    const std::vector<Bytes> expected = {
        z21::setLocoDrive(3, {StepMode::Steps28, Direction::Forward, 0, false}),
        z21::setLocoDrive(5, {StepMode::Steps128, Direction::Forward, 0, false}),
        z21::setLocoDrive(9999, {StepMode::Steps128, Direction::Reverse, 0, false}),
        z21::logoff(),
    };
    EXPECT_EQ(transport.take(), expected);
}

TEST_F(Z21StationTest, OpeningAgainForgetsNoLocoStillRunning) {
    station.drive(3, 10, Direction::Forward, StepMode::Steps128);
    ASSERT_EQ(station.open(1000), StationError::None);
    transport.take();
    station.close(StopKind::Normal);
    const std::vector<Bytes> expected = {
        z21::setLocoDrive(3, {StepMode::Steps128, Direction::Forward, 0, false}), z21::logoff()};
    EXPECT_EQ(transport.take(), expected);
}

TEST_F(Z21StationTest, CloseOnAFaultStopsAtOnce) {
    station.drive(3, 10, Direction::Forward, StepMode::Steps28);
    transport.take();
    station.close(StopKind::Emergency);
    const std::vector<Bytes> expected = {z21::setLocoEmergencyStop(3), z21::logoff()};
    EXPECT_EQ(transport.take(), expected);
}

} // namespace
} // namespace quendar
