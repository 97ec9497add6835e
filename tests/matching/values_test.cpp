// The speed matching's pure calculation: the decoder model, the targets, the learned speed curve
// and the values worked out from measured curves, with the rules decoders need.

#include "matching/calculation.h"
#include "matching/decoder_values.h"
#include "matching/speed_model.h"
#include "matching/targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quendar::matching {
namespace {

// A locomotive measured at every 15th value: `kmhPerLevel` above a dead band up to `stands`.
SpeedModel measuredLoco(double kmhPerLevel, double stands = 0.0) {
    SpeedModel model;
    for (int level = 0; level <= 255; level += 15) {
        model.add(level, level <= stands ? 0.0 : (level - stands) * kmhPerLevel);
    }
    return model;
}

TEST(DriveLevelTest, ThreePointTableFamiliesAndTrims) {
    DecoderValues threePoint;
    threePoint.cv2 = 10;
    threePoint.cv6 = 60;
    threePoint.cv5 = 210;
    DecoderValues nmra;
    nmra.method = MatchMethod::Table;
    for (int i = 0; i < kTableEntries; ++i) {
        nmra.table[static_cast<std::size_t>(i)] = 5 + 9 * i;
    }
    DecoderValues scaled = nmra;
    scaled.family = DecoderFamily::Scaled;
    scaled.cv2 = 20;
    scaled.cv5 = 200;
    scaled.table.front() = 1;
    scaled.table.back() = 255;
    DecoderValues trimmed = threePoint;
    trimmed.cv66 = 64;
    trimmed.cv95 = 192;
    struct Case {
        const DecoderValues* values;
        int step;
        StepMode mode;
        Travel travel;
        double level;
    };
    const DecoderValues factory;
    const std::vector<Case> cases = {
        {&factory, 1, StepMode::Steps28, Travel::Forward, 0.0},
        {&factory, 28, StepMode::Steps28, Travel::Forward, 255.0},
        {&factory, 64, StepMode::Steps128, Travel::Forward, 255.0 * 63 / 125},
        {&threePoint, 1, StepMode::Steps28, Travel::Forward, 10.0},
        {&threePoint, 28, StepMode::Steps28, Travel::Reverse, 210.0},
        {&threePoint, 1 + 125 / 2, StepMode::Steps128, Travel::Forward, 10.0 + 50.0 * 124 / 125},
        {&threePoint, 15, StepMode::Steps28, Travel::Forward, 60.0 + 150.0 * (28.0 / 27 - 1)},
        {&nmra, 1, StepMode::Steps28, Travel::Forward, 5.0},
        {&nmra, 17, StepMode::Steps28, Travel::Forward, 5.0 + 9 * 16},
        {&nmra, 126, StepMode::Steps128, Travel::Forward, 5.0 + 9 * 27},
        {&nmra, 3, StepMode::Steps128, Travel::Forward, 5.0 + 9 * 27.0 * 2 / 125},
        {&scaled, 1, StepMode::Steps28, Travel::Forward, 20.0},
        {&scaled, 28, StepMode::Steps28, Travel::Forward, 200.0},
        {&scaled, 2, StepMode::Steps28, Travel::Forward, 20.0 + 180.0 * (14 - 1) / 254},
        {&trimmed, 1, StepMode::Steps28, Travel::Forward, 5.0},
        {&trimmed, 1, StepMode::Steps28, Travel::Reverse, 15.0},
        {&trimmed, 28, StepMode::Steps28, Travel::Reverse, 255.0}, // 315 capped
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(driveLevel(*c.values, c.step, c.mode, c.travel), c.level, 1e-9) << c.step;
    }
}

TEST(CvWritesTest, KeepsTheOtherBitsOfCv29AndWritesWhatTheFamilyUses) {
    DecoderValues values;
    values.cv2 = 4;
    values.cv6 = 90;
    values.cv5 = 200;
    values.cv66 = 128;
    values.cv95 = 120;
    values.cv29 = 0x36; // long address, 28/128 steps, railcom, table bit set before
    EXPECT_EQ(cvWrites(values),
              (std::vector<CvWrite>{{2, 4}, {6, 90}, {5, 200}, {66, 128}, {95, 120}, {29, 0x26}}));

    values.method = MatchMethod::Table;
    values.cv29 = 0x02;
    values.table.fill(7);
    std::vector<CvWrite> writes = cvWrites(values);
    ASSERT_EQ(writes.size(), 31u);
    EXPECT_EQ(writes.front(), (CvWrite{67, 7}));
    EXPECT_EQ(writes[27], (CvWrite{94, 7}));
    EXPECT_EQ(writes.back(), (CvWrite{29, 0x12}));

    values.family = DecoderFamily::Scaled;
    values.cv66.reset();
    values.cv95.reset();
    values.cv29.reset(); // never guessed
    writes = cvWrites(values);
    ASSERT_EQ(writes.size(), 30u);
    EXPECT_EQ(writes[0], (CvWrite{2, 4}));
    EXPECT_EQ(writes[1], (CvWrite{5, 200}));
    EXPECT_EQ(writes.back(), (CvWrite{94, 7}));

    EXPECT_EQ(exportText({{2, 4}, {29, 18}}), "2 4\r\n29 18\r\n");
}

TEST(CvWritesTest, TheTableNeedsAKnownCv29) {
    ASSERT_TRUE(tableRefusal(std::nullopt));
    EXPECT_EQ(*tableRefusal(std::nullopt),
              "Die Geschwindigkeitstabelle braucht den ganzen Wert von CV 29; er ist nicht bekannt "
              "und wurde nicht angegeben. Geschrieben werden nur CV 2, 6 und 5.");
    EXPECT_FALSE(tableRefusal(0));
    EXPECT_EQ(parseDecoderFamily("nmra"), DecoderFamily::Nmra);
    EXPECT_EQ(parseDecoderFamily("scaled"), DecoderFamily::Scaled);
    EXPECT_FALSE(parseDecoderFamily("NMRA"));
    EXPECT_EQ(familyName(DecoderFamily::Scaled), "scaled");
}

TEST(SpeedModelTest, InterpolatesMonotoneAndNeverPastTheHighestSpeed) {
    SpeedModel model;
    EXPECT_EQ(model.levelFor(10.0).reach, Reach::Unknown);
    model.add(20.0, 0.0);
    model.add(40.0, 10.0);
    model.add(100.0, 50.0);
    model.add(100.4, 54.0); // the same value measured twice: one point at their mean
    model.add(140.0, 48.0); // noise: falls, pooled with the point before
    EXPECT_DOUBLE_EQ(model.speedAt(10.0), 0.0);
    EXPECT_DOUBLE_EQ(model.speedAt(30.0), 5.0);
    const double pooled = (2 * 52.0 + 48.0) / 3.0;
    EXPECT_DOUBLE_EQ(model.speedAt(100.2), pooled);
    EXPECT_DOUBLE_EQ(model.speedAt(140.0), pooled);
    EXPECT_DOUBLE_EQ(model.speedAt(250.0), pooled); // not extrapolated
    EXPECT_DOUBLE_EQ(model.levelFor(5.0).level, 30.0);
    EXPECT_DOUBLE_EQ(model.levelFor(0.0).level, 20.0); // the highest value that stood
    EXPECT_EQ(model.levelFor(60.0).level, kTopLevel);
    EXPECT_EQ(model.levelFor(60.0).reach, Reach::Unknown);
    model.add(255.0, 55.0);
    EXPECT_EQ(model.levelFor(60.0).reach, Reach::Beyond);
    EXPECT_DOUBLE_EQ(model.reachKmh(), 55.0);
    const std::vector<ModelPoint> curve = model.curve();
    for (std::size_t i = 1; i < curve.size(); ++i) {
        EXPECT_LE(curve[i - 1].level, curve[i].level);
        EXPECT_LE(curve[i - 1].kmh, curve[i].kmh);
    }
}

TEST(SpeedModelTest, BeyondWhatWasMeasuredTheTopSlopeGoesOnUpToTheTopValue) {
    SpeedModel model;
    EXPECT_EQ(model.levelAlongTopSlope(50.0), kTopLevel); // nothing known
    model.add(20.0, 0.0);
    model.add(100.0, 40.0);
    EXPECT_EQ(model.levelAlongTopSlope(50.0), kTopLevel); // one moving point: no slope
    model.add(150.0, 60.0);
    EXPECT_DOUBLE_EQ(model.levelAlongTopSlope(62.0), 155.0); // 0.4 km/h per value
    EXPECT_EQ(model.levelAlongTopSlope(200.0), kTopLevel);
    EXPECT_DOUBLE_EQ(model.levelAlongTopSlope(55.0), 150.0); // never below the highest point
}

TEST(SpeedModelTest, ANarrowStartFromStandingIsAJumpNotASlope) {
    SpeedModel model;
    model.add(16.0, 0.0);
    model.add(18.0, 6.3);
    model.add(40.0, 20.0);
    // Below the slowest it runs: aim where it moves, never into the stand.
    EXPECT_DOUBLE_EQ(model.levelFor(5.0).level, 18.0);
    EXPECT_DOUBLE_EQ(model.speedAt(17.5), 0.0);
    EXPECT_DOUBLE_EQ(model.speedAt(18.0), 6.3);
    EXPECT_TRUE(model.stoodBetween(15.5, 18.0));
    EXPECT_FALSE(model.stoodBetween(16.5, 18.0));
    EXPECT_FALSE(model.stoodBetween(13.0, 16.0));
    // A wide gap is a slope: interpolated.
    SpeedModel wide;
    wide.add(10.0, 0.0);
    wide.add(20.0, 10.0);
    EXPECT_DOUBLE_EQ(wide.levelFor(5.0).level, 15.0);
    EXPECT_DOUBLE_EQ(wide.speedAt(15.0), 5.0);
}

TEST(TargetTest, LineBandOtherLocoAndStepEqualsSpeed) {
    const TargetCurve line = lineTarget(10.0, 100.0, StepMode::Steps28);
    ASSERT_EQ(line.kmh.size(), 28u);
    EXPECT_DOUBLE_EQ(line.kmh.front(), 10.0);
    EXPECT_DOUBLE_EQ(line.kmh.back(), 100.0);
    EXPECT_DOUBLE_EQ(line.kmh[9], 40.0);

    const std::optional<SpeedBand> h0 = topSpeedBand(100.0, 5); // 1:87
    ASSERT_TRUE(h0);
    EXPECT_NEAR(h0->highKmh, 130.0, 1e-4);
    EXPECT_NEAR(h0->middleKmh, 115.0, 1e-4);
    EXPECT_NEAR(topSpeedBand(100.0, 8)->highKmh, 160.0, 1e-4); // 1:220
    EXPECT_FALSE(topSpeedBand(100.0, 10));

    // Measured in 128 steps at 1, 64 and 126; placed on 28 steps by the share of the range.
    const TargetCurve other =
        locoTarget({{126, 150.0}, {1, 0.0}, {64, 90.0}}, StepMode::Steps128, StepMode::Steps28);
    ASSERT_EQ(other.kmh.size(), 28u);
    EXPECT_DOUBLE_EQ(other.kmh.front(), 0.0);
    EXPECT_DOUBLE_EQ(other.kmh.back(), 150.0);
    const double theirs = 1.0 + 13.0 / 27.0 * 125.0; // step 14
    EXPECT_NEAR(other.kmh[13], 90.0 * (theirs - 1.0) / 63.0, 1e-9);
    EXPECT_TRUE(locoTarget({}, StepMode::Steps28, StepMode::Steps28).kmh.empty());

    const TargetCurve equals = stepEqualsSpeedTarget(StepMode::Steps128, false);
    EXPECT_DOUBLE_EQ(targetAt(equals, 40, std::nullopt), 40.0);
    EXPECT_DOUBLE_EQ(targetAt(equals, 90, 72.5), 72.5);
    EXPECT_DOUBLE_EQ(targetAt(equals, 70, 72.5), 70.0);
    EXPECT_NEAR(targetAt(stepEqualsSpeedTarget(StepMode::Steps28, true), 10, std::nullopt),
                16.09344, 1e-9);
    EXPECT_DOUBLE_EQ(targetAt(line, 10, 1.0), 40.0); // only step = speed stops at the reach
}

TEST(CalculationTest, MeasuredCurvesAndTargetsGiveTheValues) {
    const SpeedModel half = measuredLoco(0.5);        // 0.5 km/h per value, tops at 127.5
    const SpeedModel halfFaster = measuredLoco(0.55); // 10 % faster
    const SpeedModel withDeadBand = measuredLoco(0.6, 30.0);
    const TargetCurve line = lineTarget(10.0, 100.0, StepMode::Steps28);
    const TargetCurve tooFast = lineTarget(10.0, 200.0, StepMode::Steps28);
    const TargetCurve flat = lineTarget(50.0, 50.0, StepMode::Steps28);
    const TargetCurve tooSlow = lineTarget(0.0, 100.0, StepMode::Steps28);
    struct Case {
        const char* name;
        const SpeedModel* forward;
        const SpeedModel* reverse;
        const TargetCurve* target;
        int cv2, cv6, cv5, cv66, cv95;
    };
    const std::vector<Case> cases = {
        {"line", &half, &half, &line, 20, 110, 200, 128, 128},
        // The faster reverse is trimmed down; the curve is the forward's.
        {"reverse faster", &half, &halfFaster, &line, 20, 110, 200, 128, 116},
        {"forward faster", &halfFaster, &half, &line, 20, 110, 200, 116, 128},
        // The top lies beyond reach: CV 5 at its highest, nothing past it guessed; CV 6 puts the
        // middle step (108.5 km/h) on value 217.
        {"beyond reach", &half, &half, &tooFast, 20, 216, 255, 128, 128},
        // The dead band moves CV 2 up: 10 km/h needs 30 + 10 / 0.6.
        {"dead band", &withDeadBand, &withDeadBand, &line, 47, 122, 197, 128, 128},
        // A flat target still keeps CV 2 < CV 6 < CV 5.
        {"flat", &half, &half, &flat, 98, 99, 100, 128, 128},
        // 0 km/h at step 1: the highest value that stood, here 0.
        {"from standing", &half, &half, &tooSlow, 0, 100, 200, 128, 128},
        {"forward only", &half, nullptr, &line, 20, 110, 200, 128, -1},
    };
    for (const Case& c : cases) {
        CalculationInput input;
        input.forward = c.forward;
        input.reverse = c.reverse;
        input.target = c.target;
        const DecoderValues values = calculateValues(input);
        EXPECT_EQ(values.method, MatchMethod::ThreePoint) << c.name;
        EXPECT_EQ(values.cv2, c.cv2) << c.name;
        EXPECT_EQ(values.cv6, c.cv6) << c.name;
        EXPECT_EQ(values.cv5, c.cv5) << c.name;
        EXPECT_EQ(values.cv66.value_or(-1), c.cv66) << c.name;
        EXPECT_EQ(values.cv95.value_or(-1), c.cv95) << c.name;
    }
}

TEST(CalculationTest, TableFamiliesKeepTheirRulesAndCv29ItsBits) {
    const SpeedModel half = measuredLoco(0.5);
    const SpeedModel withDeadBand = measuredLoco(0.6, 30.0);
    const TargetCurve line = lineTarget(10.0, 100.0, StepMode::Steps28);
    const TargetCurve beyond = lineTarget(10.0, 200.0, StepMode::Steps28);
    CalculationInput input;
    input.method = MatchMethod::Table;
    input.cv29 = 0x26;
    input.forward = &half;
    input.reverse = &half;
    input.target = &line;

    DecoderValues nmra = calculateValues(input);
    for (int i = 0; i < kTableEntries; ++i) {
        EXPECT_EQ(nmra.table[static_cast<std::size_t>(i)], std::lround(20.0 + 180.0 * i / 27.0))
            << i;
    }
    EXPECT_EQ(cvWrites(nmra).back(), (CvWrite{29, 0x36}));
    EXPECT_EQ(cvWrites(nmra).front().cv, 67); // CV 2 and 5 left alone

    input.family = DecoderFamily::Scaled;
    input.forward = &withDeadBand;
    input.reverse = &withDeadBand;
    const DecoderValues scaled = calculateValues(input);
    EXPECT_EQ(scaled.cv2, 47);
    EXPECT_EQ(scaled.cv5, 197);
    EXPECT_EQ(scaled.table.front(), 1);
    EXPECT_EQ(scaled.table.back(), 255);
    // The scaled entries give back the straight line between CV 2 and CV 5.
    for (int step = 1; step <= 28; ++step) {
        const double wanted = 30.0 + (10.0 + 90.0 * (step - 1) / 27.0) / 0.6;
        EXPECT_NEAR(driveLevel(scaled, step, StepMode::Steps28, Travel::Forward), wanted, 0.7)
            << step;
    }

    // Beyond reach the table runs flat at the top, never falling, never past 255.
    input.family = DecoderFamily::Nmra;
    input.forward = &half;
    input.reverse = &half;
    input.target = &beyond;
    const DecoderValues capped = calculateValues(input);
    for (std::size_t i = 1; i < capped.table.size(); ++i) {
        EXPECT_LE(capped.table[i - 1], capped.table[i]);
    }
    EXPECT_EQ(capped.table.back(), 255);
    EXPECT_EQ(capped.table[20], 255);
}

} // namespace
} // namespace quendar::matching
