#include "station/dccex_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace quendar::dccex {
namespace {

TEST(DccExCodec, StepsOfEveryModeMapToThrottleSpeeds) {
    struct Row {
        StepMode mode;
        int step;
        int speed;
    };
    const Row rows[] = {
        {StepMode::Steps128, 0, 0},   {StepMode::Steps128, 1, 1},  {StepMode::Steps128, 126, 126},
        {StepMode::Steps28, 0, 0},    {StepMode::Steps28, 1, 5},   {StepMode::Steps28, 2, 9},
        {StepMode::Steps28, 3, 14},   {StepMode::Steps28, 14, 63}, {StepMode::Steps28, 27, 122},
        {StepMode::Steps28, 28, 126}, {StepMode::Steps14, 1, 9},   {StepMode::Steps14, 14, 126},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(throttleSpeed(r.mode, r.step), r.speed) << r.step;
    }
    // Every 28-step step gets a speed of its own, rising.
    for (int step = 1; step <= 28; ++step) {
        EXPECT_GT(throttleSpeed(StepMode::Steps28, step),
                  throttleSpeed(StepMode::Steps28, step - 1));
    }
}

TEST(DccExCodec, CommandsHaveTheExactText) {
    const std::pair<std::string, std::string> rows[] = {
        {powerCommand(true), "<1>"},
        {powerCommand(false), "<0>"},
        {throttle(3, 0, Direction::Forward), "<t 3 0 1>"},
        {throttle(99, 1, Direction::Reverse), "<t 99 1 0>"},
        {throttle(9999, 126, Direction::Reverse), "<t 9999 126 0>"},
        {throttle(128, kEmergencyStopSpeed, Direction::Forward), "<t 128 -1 1>"},
        {requestLoco(127), "<t 127>"},
        {emergencyStopAll(), "<!>"},
        {writeCvOnMain(3, 29, 6), "<w 3 29 6>"},
        {writeCvOnMain(9999, 1024, 255), "<w 9999 1024 255>"},
        {statusRequest(), "<s>"},
        {powerReply(true), "<p1>"},
        {powerReply(false, "MAIN"), "<p0 MAIN>"},
        {locoBroadcast(3, {StepMode::Steps128, Direction::Forward, 0, false}, 0), "<l 3 0 128 0>"},
        {locoBroadcast(3, {StepMode::Steps128, Direction::Reverse, 126, false}, 0),
         "<l 3 0 127 0>"},
        {locoBroadcast(100, {StepMode::Steps128, Direction::Forward, 0, true}, 17),
         "<l 100 0 129 17>"},
        {locoBroadcast(9999, {StepMode::Steps128, Direction::Forward, 1, false}, 0),
         "<l 9999 0 130 0>"},
        {hello("DCC-EX V-5.0.0 / MEGA / STANDARD_MOTOR_SHIELD G-3bddf4d"),
         "<iDCC-EX V-5.0.0 / MEGA / STANDARD_MOTOR_SHIELD G-3bddf4d>"},
    };
    for (const auto& [actual, expected] : rows) {
        EXPECT_EQ(actual, expected);
    }
}

TEST(DccExCodec, SpeedByteGivesDirectionAndSpeed) {
    struct Row {
        std::uint8_t byte;
        Direction direction;
        int step;
        bool emergency;
    };
    const Row rows[] = {
        {0, Direction::Reverse, 0, false},   {1, Direction::Reverse, 0, true},
        {2, Direction::Reverse, 1, false},   {127, Direction::Reverse, 126, false},
        {128, Direction::Forward, 0, false}, {129, Direction::Forward, 0, true},
        {130, Direction::Forward, 1, false}, {255, Direction::Forward, 126, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int{r.byte});
        const LocoSpeed expected{StepMode::Steps128, r.direction, r.step, r.emergency};
        EXPECT_EQ(decodeSpeedByte(r.byte), expected);
        EXPECT_EQ(encodeSpeedByte(r.direction, r.emergency ? kEmergencyStopSpeed : r.step), r.byte);
    }
}

TEST(DccExCodec, BodiesDecodeToTheirMessages) {
    const std::pair<std::string, Message> rows[] = {
        {"p1", PowerState{true, ""}},
        {"p0", PowerState{false, ""}},
        {"p1 MAIN", PowerState{true, "MAIN"}},
        {"p0 PROG", PowerState{false, "PROG"}},
        {"p1 JOIN", PowerState{true, "JOIN"}},
        {"l 3 0 130 5", LocoState{3, {StepMode::Steps128, Direction::Forward, 1, false}, 5}},
        {"l 10000 1 1 0", LocoState{10000, {StepMode::Steps128, Direction::Reverse, 0, true}, 0}},
        {"iDCC-EX V-5.0.0 / MEGA / STANDARD_MOTOR_SHIELD G-3bddf4d",
         Hello{"DCC-EX V-5.0.0 / MEGA / STANDARD_MOTOR_SHIELD G-3bddf4d"}},
        {"* LCD3:Ready *", Diagnostic{"LCD3:Ready"}},
        {"1", PowerCommand{true, ""}},
        {"0 MAIN", PowerCommand{false, "MAIN"}},
        {"t 3 50 1", Throttle{3, 50, Direction::Forward}},
        {"t 9999 -1 0", Throttle{9999, -1, Direction::Reverse}},
        {"t  3   0   0", Throttle{3, 0, Direction::Reverse}},
        {"t 3", LocoRequest{3}},
        {"!", EmergencyStopAll{}},
        {"w 3 29 6", WriteCvOnMain{3, 29, 6}},
        {"s", StatusRequest{}},
    };
    for (const auto& [body, message] : rows) {
        const auto decoded = decodeMessage(body);
        ASSERT_TRUE(decoded.has_value()) << body;
        EXPECT_EQ(*decoded, message) << body;
    }
}

TEST(DccExCodec, UnknownOrOutOfRangeBodiesGiveNothing) {
    const char* const bodies[] = {
        "",           "x",           "p",        "p2",          "p1 MAIN extra", "t 3 127 1",
        "t 0 5 1",    "t 10294 5 1", "t 3 5 2",  "t 3 5x 1",    "t 3 5",         "w 3 0 6",
        "w 3 1025 6", "w 3 1 256",   "w 3 1 -1", "l 3 0 256 0", "l 3 0 130",     "s 1",
        "! 1",        "T 1 0 0",
    };
    for (const char* body : bodies) {
        EXPECT_FALSE(decodeMessage(body).has_value()) << body;
    }
}

TEST(DccExCodec, MessagesSurviveAnySplitOfTheStream) {
    const std::string stream =
        "<p1 MAIN><l 3 0 130 0>\r\n<* diag > with < marks *>\n<iDCC-EX V-5.0.0>";
    const std::vector<std::string> expected = {"p1 MAIN", "l 3 0 130 0", "* diag > with < marks *",
                                               "iDCC-EX V-5.0.0"};
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        StreamParser parser;
        std::vector<std::string> bodies = parser.feed(std::string_view{stream}.substr(0, cut));
        const auto rest = parser.feed(std::string_view{stream}.substr(cut));
        bodies.insert(bodies.end(), rest.begin(), rest.end());
        EXPECT_EQ(bodies, expected);
    }
    // One byte at a time.
    StreamParser parser;
    std::vector<std::string> bodies;
    for (const char c : stream) {
        const auto got = parser.feed(std::string_view{&c, 1});
        bodies.insert(bodies.end(), got.begin(), got.end());
    }
    EXPECT_EQ(bodies, expected);
}

TEST(DccExCodec, NoiseAndBrokenMessagesAreDropped) {
    StreamParser parser;
    const char noisy[] =
        "boot noise \x01\xFF> <p0\n<l 3 0 13<p1>garbage<t 3\r<* cut diagnostic\n<s>\0x";
    const auto bodies = parser.feed(std::string_view{noisy, sizeof noisy - 1});
    const std::vector<std::string> expected = {"p1", "s"};
    EXPECT_EQ(bodies, expected);
}

TEST(DccExCodec, AnOverlongMessageIsDroppedAndTheNextOneRead) {
    StreamParser parser;
    const std::string junk(100000, 'a');
    EXPECT_TRUE(parser.feed("<" + junk).empty());
    EXPECT_TRUE(parser.feed(junk + ">").empty());
    EXPECT_EQ(parser.feed("<p1>"), std::vector<std::string>{"p1"});
    // A diagnostic without its end is dropped the same way.
    EXPECT_TRUE(parser.feed("<*" + junk).empty());
    EXPECT_EQ(parser.feed("*><p0>"), std::vector<std::string>{"p0"});
    // The longest kept body still comes through whole.
    const std::string longest(StreamParser::kMaxBody, 'b');
    EXPECT_EQ(parser.feed("<" + longest + ">"), std::vector<std::string>{longest});
    EXPECT_TRUE(parser.feed("<" + longest + "b>").empty());
}

} // namespace
} // namespace quendar::dccex
