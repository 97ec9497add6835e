// The arithmetic of a step: median, spread, and which passes count against the median.

#include "profiling/step_statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace quendar::profiling {
namespace {

TEST(StepStatisticsTest, MedianTakesTheMiddleOrTheMeanOfTheMiddleTwo) {
    EXPECT_DOUBLE_EQ(median({}), 0.0);
    EXPECT_DOUBLE_EQ(median({7.0}), 7.0);
    EXPECT_DOUBLE_EQ(median({9.0, 1.0, 5.0}), 5.0);
    EXPECT_DOUBLE_EQ(median({9.0, 1.0, 5.0, 3.0}), 4.0);
}

TEST(StepStatisticsTest, SpreadIsTheLargestDistanceFromTheMeanInPercent) {
    EXPECT_DOUBLE_EQ(spreadPercent({}), 0.0);
    EXPECT_DOUBLE_EQ(spreadPercent({50.0}), 0.0);
    EXPECT_DOUBLE_EQ(spreadPercent({98.0, 102.0}), 2.0);
    EXPECT_NEAR(spreadPercent({100.0, 100.0, 104.0}), 8.0 / 3.0 / (304.0 / 3.0) * 100.0, 1e-12);
    EXPECT_DOUBLE_EQ(spreadPercent({0.0, 0.0}), 0.0);
}

std::vector<RecordedPass> candidates(const std::vector<double>& speeds) {
    std::vector<RecordedPass> passes;
    for (const double speed : speeds) {
        PassReading reading;
        reading.mmPerS = speed;
        reading.valid = true;
        passes.push_back({reading, PassVerdict::Counted});
    }
    return passes;
}

std::vector<PassVerdict> verdicts(const std::vector<RecordedPass>& passes) {
    std::vector<PassVerdict> result;
    for (const RecordedPass& pass : passes) {
        result.push_back(pass.verdict);
    }
    return result;
}

TEST(StepStatisticsTest, TwoPassesFarApartAreBothOutliersUntilAThirdDecides) {
    constexpr auto C = PassVerdict::Counted;
    constexpr auto O = PassVerdict::Outlier;
    std::vector<RecordedPass> passes = candidates({100.0, 140.0}); // median 120: 16.7 % each
    judgeCandidates(passes);
    EXPECT_EQ(verdicts(passes), (std::vector<PassVerdict>{O, O}));
    passes.push_back(candidates({101.0})[0]);
    judgeCandidates(passes);
    EXPECT_EQ(verdicts(passes), (std::vector<PassVerdict>{C, O, C}));
}

TEST(StepStatisticsTest, FifteenPercentFromTheMedianStillCountsAndOtherVerdictsStay) {
    constexpr auto C = PassVerdict::Counted;
    constexpr auto O = PassVerdict::Outlier;
    std::vector<RecordedPass> passes = candidates({85.0, 100.0, 115.0, 115.5, 100.0});
    passes[1].verdict = PassVerdict::WrongDirection;
    passes.push_back({passes[0].reading, PassVerdict::Settling});
    judgeCandidates(passes); // median of 85, 115, 115.5, 100: 107.5
    EXPECT_EQ(verdicts(passes), (std::vector<PassVerdict>{O, PassVerdict::WrongDirection, C, C, C,
                                                          PassVerdict::Settling}));
    std::vector<RecordedPass> edge = candidates({85.0, 100.0, 115.0});
    judgeCandidates(edge); // exactly 15 % either side of 100
    EXPECT_EQ(verdicts(edge), (std::vector<PassVerdict>{C, C, C}));
}

} // namespace
} // namespace quendar::profiling
