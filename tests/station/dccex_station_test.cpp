#include "station/dccex_station.h"

#include "fake_station_transport.h"

#include <gtest/gtest.h>

namespace quendar {
namespace {

using Kind = StationReport::Kind;
using Texts = std::vector<std::string>;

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

class DccExStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(station.open(0), StationError::None);
        EXPECT_EQ(transport.takeTexts(), Texts{"<s>"});
    }
    void receive(std::string_view text) { station.receive(test::asBytes(text)); }

    test::FakeStationTransport transport;
    DccExStation station{transport};
};

TEST_F(DccExStationTest, EachCommandPutsItsTextOnTheLine) {
    station.setTrackPower(true);
    station.drive(3, 1, Direction::Forward, StepMode::Steps28);
    station.drive(3, 28, Direction::Forward, StepMode::Steps28);
    station.drive(9999, 126, Direction::Reverse, StepMode::Steps128);
    station.stop(9999);
    station.emergencyStop(9999);
    station.emergencyStop(42); // never driven: forward
    station.writeCvOnMain(3, 29, 6);
    station.requestLocoInfo(3);
    station.setTrackPower(false);
    const Texts expected = {
        "<1>",           "<t 3 5 1>",   "<t 3 126 1>", "<t 9999 126 0>", "<t 9999 0 0>",
        "<t 9999 -1 0>", "<t 42 -1 1>", "<w 3 29 6>",  "<t 3>",          "<0>"};
    EXPECT_EQ(transport.takeTexts(), expected);
}

TEST_F(DccExStationTest, StatusIsAskedAgainOnlyWhenTheStationWasQuiet) {
    // Talk every second for 20 s: no question needed.
    for (std::int64_t now = 100; now <= 20000; now += 100) {
        station.tick(now);
        if (now % 1000 == 0) {
            receive("<l 3 0 140 0>");
        }
    }
    EXPECT_TRUE(transport.takeTexts().empty());
    // Then quiet: asked 5 s after the last word, and every 5 s after that.
    std::vector<std::int64_t> asked;
    for (std::int64_t now = 20100; now <= 36000; now += 100) {
        station.tick(now);
        for (const std::string& text : transport.takeTexts()) {
            EXPECT_EQ(text, "<s>");
            asked.push_back(now);
        }
    }
    EXPECT_EQ(asked, (std::vector<std::int64_t>{25000, 30000, 35000}));
}

TEST_F(DccExStationTest, NoAnswerToTheStatusMeansSilent) {
    for (std::int64_t now = 100; now < 12000; now += 100) {
        station.tick(now);
    }
    // Asked again after 5 and 10 s: a station that restarted as the port opened missed the first.
    EXPECT_EQ(transport.takeTexts(), (Texts{"<s>", "<s>"}));
    EXPECT_TRUE(station.takeReports().empty());
    station.tick(12000);
    EXPECT_EQ(station.takeReports(), std::vector<StationReport>{plain(Kind::Silent)});
    receive("<iDCC-EX V-5.0.0 / MEGA / STANDARD_MOTOR_SHIELD G-3bddf4d>\n<p0>\n");
    EXPECT_EQ(station.takeReports(),
              (std::vector<StationReport>{plain(Kind::Answering), plain(Kind::PowerOff)}));
}

TEST_F(DccExStationTest, RepliesAndBroadcastsBecomeReports) {
    const LocoSpeed fwd4{StepMode::Steps128, Direction::Forward, 4, false};
    const LocoSpeed halted{StepMode::Steps128, Direction::Reverse, 0, true};
    struct Step {
        std::string text;
        std::vector<StationReport> reports;
    };
    const Step steps[] = {
        {"<* boot *>\r\n", {plain(Kind::Answering)}},
        {"<iDCC-EX V-5.0.0 / MEGA / STANDARD_MOTOR_SHIELD G-3bddf4d>", {}},
        {"<p1 MAIN>", {plain(Kind::PowerOn)}},
        {"<p1>", {}},
        {"<p0 PROG>", {}}, // the programming track is not the layout
        {"<p0 MAIN>", {plain(Kind::PowerOff)}},
        {"<p1 JOIN>", {plain(Kind::PowerOn)}},
        {"<l 3 0 133 0>", {locoReport(3, fwd4)}},
        {"<l 7 0 1 0><l 3 0 13", {locoReport(7, halted)}},
        {"3 0>", {locoReport(3, fwd4)}},
        {"<X>", {}},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        receive(step.text);
        EXPECT_EQ(station.takeReports(), step.reports);
    }
}

TEST_F(DccExStationTest, CloseStopsEveryLocoDrivenAndSendsNothingElse) {
    station.drive(9999, 50, Direction::Reverse, StepMode::Steps128);
    station.drive(3, 10, Direction::Forward, StepMode::Steps28);
    transport.takeTexts();
    station.close(StopKind::Normal);
    EXPECT_EQ(transport.takeTexts(), (Texts{"<t 3 0 1>", "<t 9999 0 0>"}));
}

TEST_F(DccExStationTest, CloseOnAFaultStopsAtOnce) {
    station.drive(9999, 50, Direction::Reverse, StepMode::Steps128);
    station.drive(3, 10, Direction::Forward, StepMode::Steps28);
    transport.takeTexts();
    station.close(StopKind::Emergency);
    EXPECT_EQ(transport.takeTexts(), (Texts{"<t 3 -1 1>", "<t 9999 -1 0>"}));
}

} // namespace
} // namespace quendar
