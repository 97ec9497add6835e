// From the matching options to a matching's settings, and the German report lines.

#include "matching/match_setup.h"

#include "core/measurement.h"

#include <gtest/gtest.h>

namespace quendar::matching {
namespace {

profiling::ProfileOptions optionsWith(profiling::MatchOptions match) {
    profiling::ProfileOptions options;
    options.run.address = 1234;
    options.run.stepMode = StepMode::Steps28;
    options.run.steps = {1, 2, 3};
    options.run.directions = profiling::RunDirections::Forward;
    options.match = std::move(match);
    return options;
}

TEST(MatchSetupTest, OptionsAndTheLibraryGiveTheSettingsOrTheReason) {
    KnownLoco known;
    known.values.cv29 = 0x06;
    profiling::MatchOptions line;
    line.target = {profiling::MatchTargetKind::Line, 10.0, 100.0, ""};
    line.rounds = 6;
    MatchSetup setup = setUpMatch(optionsWith(line), known);
    ASSERT_EQ(setup.problem, SetupProblem::None);
    EXPECT_EQ(setup.settings.address, 1234);
    EXPECT_EQ(setup.settings.maxRounds, 6);
    EXPECT_EQ(setup.settings.firstSteps, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(setup.settings.directions, profiling::RunDirections::Forward);
    EXPECT_EQ(setup.settings.target.kmh, lineTarget(10.0, 100.0, StepMode::Steps28).kmh);
    EXPECT_FALSE(setup.settings.beforeKnown);

    profiling::MatchOptions table = line;
    table.method = MatchMethod::Table;
    table.decoder = "scaled";
    table.cv29 = 0x22; // given: replaces what the library knows
    setup = setUpMatch(optionsWith(table), known);
    ASSERT_EQ(setup.problem, SetupProblem::None);
    EXPECT_EQ(setup.settings.family, DecoderFamily::Scaled);
    EXPECT_EQ(setup.settings.before.cv29, 0x22);

    table.cv29.reset();
    setup = setUpMatch(optionsWith(table), KnownLoco{});
    EXPECT_EQ(setup.problem, SetupProblem::TableNeedsCv29);
    EXPECT_EQ(setup.message, *tableRefusal(std::nullopt));

    table.decoder = "brand-x";
    setup = setUpMatch(optionsWith(table), known);
    EXPECT_EQ(setup.problem, SetupProblem::UnknownFamily);
    EXPECT_EQ(setup.message, "Unbekannte Decoder-Familie 'brand-x' (nmra oder scaled)");

    profiling::MatchOptions loco;
    loco.target = {profiling::MatchTargetKind::Loco, 0.0, 0.0, "V 100"};
    setup = setUpMatch(optionsWith(loco), known);
    EXPECT_EQ(setup.problem, SetupProblem::NoOtherCurve);
    EXPECT_EQ(setup.message, "Keine gemessene Kurve der Lok 'V 100' in der Bibliothek");
    known.otherCurve = {{1, 5.0}, {28, 90.0}};
    known.otherMode = StepMode::Steps28;
    setup = setUpMatch(optionsWith(loco), known);
    ASSERT_EQ(setup.problem, SetupProblem::None);
    EXPECT_DOUBLE_EQ(setup.settings.target.kmh.back(), 90.0);

    profiling::MatchOptions equals;
    equals.target.kind = profiling::MatchTargetKind::StepEqualsSpeed;
    setup = setUpMatch(optionsWith(equals), known);
    EXPECT_TRUE(setup.settings.target.capAtReach);
}

TEST(MatchSetupTest, ReportLines) {
    StepDistance beyond;
    beyond.step = 28;
    beyond.targetKmh = 250.0;
    beyond.measuredKmh = 168.84;
    beyond.reason = OffReason::BeyondReach;
    EXPECT_EQ(offLine(beyond), "Vorw\xE4rts Stufe 28: 168.8 statt 250.0 km/h (das Ziel liegt "
                               "\xFC"
                               "ber dem, was die Lok mit dem h\xF6"
                               "chsten Wert erreicht)");
    StepDistance stands;
    stands.travel = Travel::Reverse;
    stands.step = 1;
    stands.targetKmh = 8.0;
    stands.reason = OffReason::Stands;
    EXPECT_EQ(offLine(stands), "R\xFC"
                               "ckw\xE4rts Stufe 1: steht statt 8.0 km/h");

    MatchRound round;
    round.number = 2;
    StepDistance within;
    within.targetKmh = 50.0;
    within.measuredKmh = 49.2;
    round.distances = {within, stands};
    EXPECT_EQ(roundLine(round), "Runde 2: 2 Pr\xFC"
                                "fstufen, 1 daneben, gr\xF6\xDF"
                                "te Abweichung 8.0 km/h");
}

// Speeds given in mph: the conversion goes through the program's one factor both ways, the
// target comes out in km/h, and the report lines speak mph again.
TEST(MatchSetupTest, SpeedsInMphBecomeKmhForTheTargetAndMphInTheReport) {
    using profiling::SpeedUnit;
    EXPECT_NEAR(kmhOf(62.137119, SpeedUnit::Mph), 100.0, 1e-5);
    EXPECT_DOUBLE_EQ(kmhOf(75.0, SpeedUnit::Mph), mphToKmh(75.0));
    EXPECT_DOUBLE_EQ(speedIn(mphToKmh(75.0), SpeedUnit::Mph), 75.0);
    EXPECT_DOUBLE_EQ(kmhOf(75.0, SpeedUnit::Kmh), 75.0);
    EXPECT_DOUBLE_EQ(speedIn(75.0, SpeedUnit::Kmh), 75.0);

    profiling::MatchOptions line;
    line.target = {profiling::MatchTargetKind::Line, 20.0, 75.0, ""};
    line.unit = SpeedUnit::Mph;
    MatchSetup setup = setUpMatch(optionsWith(line), KnownLoco{});
    ASSERT_EQ(setup.problem, SetupProblem::None);
    EXPECT_EQ(setup.settings.target.kmh,
              lineTarget(mphToKmh(20.0), mphToKmh(75.0), StepMode::Steps28).kmh);

    profiling::MatchOptions equals;
    equals.target.kind = profiling::MatchTargetKind::StepEqualsSpeed;
    equals.unit = SpeedUnit::Mph;
    setup = setUpMatch(optionsWith(equals), KnownLoco{});
    ASSERT_EQ(setup.settings.target.kmh.size(), 28u);
    EXPECT_DOUBLE_EQ(setup.settings.target.kmh[9], mphToKmh(10.0));

    StepDistance slow;
    slow.step = 28;
    slow.targetKmh = mphToKmh(75.0);
    slow.measuredKmh = mphToKmh(70.0);
    slow.allowedKmh = 1.0;
    slow.reason = OffReason::NotSettled;
    EXPECT_EQ(offLine(slow, SpeedUnit::Mph), "Vorw\xE4rts Stufe 28: 70.0 statt 75.0 mph (" +
                                                 offReasonText(OffReason::NotSettled) + ")");
    MatchRound round;
    round.number = 1;
    round.distances = {slow};
    EXPECT_EQ(roundLine(round, SpeedUnit::Mph), "Runde 1: 1 Pr\xFC"
                                                "fstufen, 1 daneben, gr\xF6\xDF"
                                                "te Abweichung 5.0 mph");
}

} // namespace
} // namespace quendar::matching
