// The simulated decoder's speed curve (three-point and table, with the CV 29 bits), its trims
// and momentum, and the motor's dead band and bend.

#include "layout/locomotive.h"
#include "matching/decoder_values.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quendar::layout {
namespace {

LocoSpeed speed(StepMode mode, int step, Direction direction = Direction::Forward) {
    LocoSpeed s;
    s.mode = mode;
    s.step = step;
    s.direction = direction;
    return s;
}

TEST(SimulatedDecoder, TheSpeedCurveFollowsTheThreePointsOrTheTable) {
    struct Case {
        std::string name;
        std::map<int, int> cvs;
        StepMode mode;
        int step;
        double output255; ///< expected output in CV units
    };
    // A table 5, 14, 23, ... 248, and three points that would give other values.
    std::map<int, int> table = {{kCvConfiguration, 0x16}, {kCvStartVoltage, 200}};
    for (int i = 0; i < 28; ++i) {
        table[kCvSpeedTableFirst + i] = 5 + 9 * i;
    }
    const std::map<int, int> points = {{2, 10}, {6, 100}, {5, 200}};
    const std::vector<Case> cases = {
        {"lowest step at Vstart", points, StepMode::Steps28, 1, 10.0},
        {"highest step at Vhigh", points, StepMode::Steps28, 28, 200.0},
        {"a third up, below Vmid", points, StepMode::Steps28, 10, 70.0},
        {"two thirds up, above Vmid", points, StepMode::Steps28, 19, 100.0 + 100.0 / 3.0},
        {"128 steps: lowest", points, StepMode::Steps128, 1, 10.0},
        {"128 steps: highest", points, StepMode::Steps128, 126, 200.0},
        {"stop", points, StepMode::Steps28, 0, 0.0},
        {"Vhigh 0 is full", {{5, 0}, {6, 0}}, StepMode::Steps28, 28, 255.0},
        {"Vmid 0 is halfway", {{5, 0}, {6, 0}}, StepMode::Steps28, 10, 85.0},
        {"Vmid 1 is halfway",
         {{2, 20}, {6, 1}, {5, 220}},
         StepMode::Steps28,
         10,
         20.0 + 200.0 / 3.0},
        {"table: first entry", table, StepMode::Steps28, 1, 5.0},
        {"table: entry of the step", table, StepMode::Steps28, 10, 86.0},
        {"table: last entry", table, StepMode::Steps28, 28, 248.0},
        {"table: 128 steps fall between entries", table, StepMode::Steps128, 64,
         122.0 + 9.0 * (63.0 * 27.0 / 125.0 - 13.0)},
        {"table: 128 steps, last", table, StepMode::Steps128, 126, 248.0},
        {"table ignored without CV 29 bit 4",
         {{29, 0x06}, {67, 200}, {2, 10}},
         StepMode::Steps28,
         1,
         10.0},
    };
    for (const Case& c : cases) {
        SimulatedDecoder decoder;
        for (const auto& [cv, value] : c.cvs) {
            decoder.writeCv(cv, static_cast<std::uint8_t>(value));
        }
        EXPECT_NEAR(decoder.targetOutput(speed(c.mode, c.step)) * 255.0, c.output255, 1e-9)
            << c.name;
    }
}

// The simulated decoder must answer exactly as the matching models a decoder of either family,
// or the matching would be tested against a decoder it was not written for.
TEST(SimulatedDecoder, TheTableFollowsTheMatchingsRuleForEachFamily) {
    matching::DecoderValues values;
    values.method = matching::MatchMethod::Table;
    values.cv2 = 30;
    values.cv5 = 200;
    values.cv29 = 0x16;
    values.cv66 = 120;
    for (int i = 0; i < matching::kTableEntries; ++i) {
        values.table[static_cast<std::size_t>(i)] = 1 + (254 * i * i) / (27 * 27);
    }
    for (const matching::DecoderFamily family :
         {matching::DecoderFamily::Nmra, matching::DecoderFamily::Scaled}) {
        for (const int cv5 : {200, 0}) {
            values.family = family;
            values.cv5 = cv5;
            SimulatedDecoder decoder;
            decoder.setTableRule(family == matching::DecoderFamily::Scaled ? TableRule::Scaled
                                                                           : TableRule::Nmra);
            for (const matching::CvWrite& write : matching::cvWrites(values)) {
                decoder.writeCv(write.cv, static_cast<std::uint8_t>(write.value));
            }
            for (const auto& [mode, ownMode] :
                 {std::pair{StepMode::Steps28, profiling::StepMode::Steps28},
                  std::pair{StepMode::Steps128, profiling::StepMode::Steps128}}) {
                for (int step = 1; step <= maxStep(mode); ++step) {
                    SCOPED_TRACE(std::string(matching::familyName(family)) + " CV 5 " +
                                 std::to_string(cv5) + " step " + std::to_string(step));
                    EXPECT_NEAR(
                        decoder.targetOutput(speed(mode, step)) * 255.0,
                        matching::driveLevel(values, step, ownMode, profiling::Travel::Forward),
                        1e-9);
                }
            }
        }
    }
}

TEST(SimulatedDecoder, TrimsScaleEachDirectionByValueOver128) {
    struct Case {
        int forwardTrim;
        int reverseTrim;
        Direction direction;
        double factor;
    };
    const std::vector<Case> cases = {
        {64, 0, Direction::Forward, 0.5},    {64, 0, Direction::Reverse, 1.0},
        {0, 96, Direction::Reverse, 0.75},   {0, 96, Direction::Forward, 1.0},
        {128, 128, Direction::Forward, 1.0}, {0, 0, Direction::Reverse, 1.0},
    };
    for (const Case& c : cases) {
        SimulatedDecoder decoder;
        decoder.writeCv(kCvTopVoltage, 200);
        decoder.writeCv(kCvForwardTrim, static_cast<std::uint8_t>(c.forwardTrim));
        decoder.writeCv(kCvReverseTrim, static_cast<std::uint8_t>(c.reverseTrim));
        EXPECT_NEAR(decoder.targetOutput(speed(StepMode::Steps28, 28, c.direction)),
                    200.0 / 255.0 * c.factor, 1e-9)
            << c.forwardTrim << " " << c.reverseTrim;
    }
    // A trim above 128 cannot drive the output past full.
    SimulatedDecoder decoder;
    decoder.writeCv(kCvForwardTrim, 255);
    EXPECT_DOUBLE_EQ(decoder.targetOutput(speed(StepMode::Steps28, 28)), 1.0);
}

TEST(SimulatedDecoder, ConfigurationBitZeroTurnsTheMotorTheOtherWay) {
    SimulatedLoco loco(3);
    const LocoSpeed forward = speed(StepMode::Steps28, 20, Direction::Forward);
    const double plain = loco.trueSpeed(forward);
    loco.decoder().writeCv(kCvConfiguration, 0x07);
    EXPECT_EQ(loco.decoder().motorDirectionFor(Direction::Forward), Direction::Reverse);
    EXPECT_NEAR(loco.trueSpeed(forward), plain * loco.motor().reverseFactor, 1e-9);
    loco.decoder().writeCv(kCvAcceleration, 0);
    loco.decoder().command(forward);
    loco.advance(0.1);
    EXPECT_LT(loco.velocity(), 0.0); // commanded forward, runs backwards
}

TEST(SimulatedMotor, StandsInTheDeadBandThenBendsAndReverseIsSlower) {
    const SimulatedLoco loco(3);
    const auto at = [&](int step, Direction d = Direction::Forward) {
        return loco.trueSpeed(speed(StepMode::Steps28, step, d));
    };
    // Factory curve: step N gives (N - 1) / 27 of full output; the dead band is 0.12.
    for (int step = 1; step <= 4; ++step) {
        EXPECT_EQ(at(step), 0.0) << step;
    }
    EXPECT_GT(at(5), 0.0);
    for (int step = 5; step < 28; ++step) {
        EXPECT_LT(at(step), at(step + 1)) << step;
        EXPECT_NEAR(at(step, Direction::Reverse), at(step) * 0.96, 1e-9) << step;
    }
    EXPECT_DOUBLE_EQ(at(28), loco.motor().topMmPerS);
    // Not a straight line: the middle of the moving range runs well above half the top speed.
    const double share = (at(16) - at(5)) / (at(28) - at(5));
    EXPECT_GT(share, 11.0 / 23.0 + 0.05);
}

TEST(SimulatedDecoder, MomentumFollowsCvThreeAndFourAndAnEmergencyStopCutsAtOnce) {
    SimulatedDecoder decoder;
    decoder.writeCv(kCvAcceleration, 10); // 8.96 s from stop to full
    decoder.writeCv(kCvDeceleration, 5);  // 4.48 s from full to stop
    decoder.command(speed(StepMode::Steps28, 28));
    decoder.advance(4.48);
    EXPECT_NEAR(decoder.output(), 0.5, 1e-9);
    decoder.advance(10.0);
    EXPECT_DOUBLE_EQ(decoder.output(), 1.0);
    // The other direction: brakes to 0 in the old direction first.
    decoder.command(speed(StepMode::Steps28, 28, Direction::Reverse));
    decoder.advance(2.24);
    EXPECT_NEAR(decoder.output(), 0.5, 1e-9);
    EXPECT_EQ(decoder.motorDirection(), Direction::Forward);
    decoder.advance(2.24);
    decoder.advance(0.896);
    EXPECT_EQ(decoder.motorDirection(), Direction::Reverse);
    EXPECT_NEAR(decoder.output(), 0.1, 1e-9);
    LocoSpeed stop = speed(StepMode::Steps28, 0, Direction::Reverse);
    stop.emergencyStop = true;
    decoder.command(stop);
    EXPECT_EQ(decoder.output(), 0.0);
    // No momentum: at once.
    decoder.writeCv(kCvAcceleration, 0);
    decoder.command(speed(StepMode::Steps128, 126));
    decoder.advance(0.01);
    EXPECT_DOUBLE_EQ(decoder.output(), 1.0);
    // Power lost: the output is gone, and comes back with momentum when power returns.
    decoder.setPowered(false);
    EXPECT_EQ(decoder.output(), 0.0);
    decoder.writeCv(kCvAcceleration, 10);
    decoder.setPowered(true);
    decoder.advance(0.896);
    EXPECT_NEAR(decoder.output(), 0.1, 1e-9);
}

} // namespace
} // namespace quendar::layout
