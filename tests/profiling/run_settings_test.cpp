// The run's step lists: the defaults of both step modes, and the reader of "1-10,16,24,126".

#include "profiling/run_settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quendar::profiling {
namespace {

std::vector<int> range(int first, int last) {
    std::vector<int> steps;
    for (int step = first; step <= last; ++step) {
        steps.push_back(step);
    }
    return steps;
}

TEST(DefaultStepsTest, TwentyEightStepsMeasureEveryStep) {
    EXPECT_EQ(defaultSteps(StepMode::Steps28), range(1, 28));
}

TEST(DefaultStepsTest, HundredTwentyEightStepsMeasureTheBottomFinelyThenEveryEighth) {
    const std::vector<int> expected = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  16,  24, 32,
                                       40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 126};
    EXPECT_EQ(defaultSteps(StepMode::Steps128), expected);
}

TEST(DefaultStepsTest, AnEmptyListInTheSettingsMeansTheDefaultOfItsMode) {
    RunSettings settings;
    settings.stepMode = StepMode::Steps28;
    EXPECT_EQ(stepsToMeasure(settings), range(1, 28));
    settings.steps = {3, 7};
    EXPECT_EQ(stepsToMeasure(settings), (std::vector<int>{3, 7}));
}

TEST(TravelOrderTest, BothMeasuresForwardFirst) {
    EXPECT_EQ(travelOrder(RunDirections::Both),
              (std::vector<Travel>{Travel::Forward, Travel::Reverse}));
    EXPECT_EQ(travelOrder(RunDirections::Forward), std::vector<Travel>{Travel::Forward});
    EXPECT_EQ(travelOrder(RunDirections::Reverse), std::vector<Travel>{Travel::Reverse});
}

TEST(CheckSettingsTest, NamesTheFirstSettingOutsideItsLimits) {
    struct Case {
        const char* what;
        void (*change)(RunSettings&);
        SettingsProblem problem;
    };
    const Case cases[] = {
        {"defaults", [](RunSettings&) {}, SettingsProblem::None},
        {"address 0", [](RunSettings& s) { s.address = 0; }, SettingsProblem::Address},
        {"address 9999", [](RunSettings& s) { s.address = 9999; }, SettingsProblem::None},
        {"address 10000", [](RunSettings& s) { s.address = 10000; }, SettingsProblem::Address},
        {"step 126 of 128",
         [](RunSettings& s) {
             s.steps = {1, 126};
         },
         SettingsProblem::None},
        {"step 29 of 28",
         [](RunSettings& s) {
             s.stepMode = StepMode::Steps28;
             s.steps = {1, 29};
         },
         SettingsProblem::Steps},
        {"step 0",
         [](RunSettings& s) {
             s.steps = {0, 3};
         },
         SettingsProblem::Steps},
        {"steps descending",
         [](RunSettings& s) {
             s.steps = {5, 3};
         },
         SettingsProblem::Steps},
        {"step twice",
         [](RunSettings& s) {
             s.steps = {3, 3};
         },
         SettingsProblem::Steps},
        {"settle 0", [](RunSettings& s) { s.settleMs = 0; }, SettingsProblem::None},
        {"settle negative", [](RunSettings& s) { s.settleMs = -1; }, SettingsProblem::Settle},
        {"settle over an hour", [](RunSettings& s) { s.settleMs = kLongestSettleMs + 1; },
         SettingsProblem::Settle},
        {"min 0", [](RunSettings& s) { s.minPasses = 0; }, SettingsProblem::Passes},
        {"min above max", [](RunSettings& s) { s.minPasses = 6; }, SettingsProblem::Passes},
        {"max 100", [](RunSettings& s) { s.maxPasses = kMostPasses + 1; }, SettingsProblem::Passes},
        {"tolerance 0", [](RunSettings& s) { s.tolerancePercent = 0.0; },
         SettingsProblem::Tolerance},
        {"tolerance NaN",
         [](RunSettings& s) { s.tolerancePercent = std::numeric_limits<double>::quiet_NaN(); },
         SettingsProblem::Tolerance},
        {"stall under a second", [](RunSettings& s) { s.stallMs = 999; }, SettingsProblem::Stall},
        {"stall over a day", [](RunSettings& s) { s.stallMs = kLongestStallMs + 1; },
         SettingsProblem::Stall},
    };
    for (const Case& c : cases) {
        RunSettings settings;
        c.change(settings);
        EXPECT_EQ(checkSettings(settings), c.problem) << c.what;
    }
}

struct ListCase {
    const char* text;
    StepMode mode;
    std::vector<int> steps;
    StepListError error;
    const char* item;
};

TEST(ParseStepListTest, ReadsStepsAndRangesSortedAndEachOnce) {
    const ListCase cases[] = {
        {"1-10,16,24,126",
         StepMode::Steps128,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 24, 126},
         StepListError::None,
         ""},
        {"5", StepMode::Steps28, {5}, StepListError::None, ""},
        {"28,1", StepMode::Steps28, {1, 28}, StepListError::None, ""},
        {"3-5,4-6,5", StepMode::Steps28, {3, 4, 5, 6}, StepListError::None, ""},
        {"7-7", StepMode::Steps28, {7}, StepListError::None, ""},
        {"126", StepMode::Steps128, {126}, StepListError::None, ""},
        {"", StepMode::Steps28, {}, StepListError::Empty, ""},
        {"1,,3", StepMode::Steps28, {}, StepListError::Empty, ""},
        {"1,", StepMode::Steps28, {}, StepListError::Empty, ""},
        {"1, 2", StepMode::Steps28, {}, StepListError::NotANumber, " 2"},
        {"x", StepMode::Steps28, {}, StepListError::NotANumber, "x"},
        {"-3", StepMode::Steps28, {}, StepListError::NotANumber, "-3"},
        {"+3", StepMode::Steps28, {}, StepListError::NotANumber, "+3"},
        {"1-", StepMode::Steps28, {}, StepListError::NotANumber, "1-"},
        {"1-2-3", StepMode::Steps28, {}, StepListError::NotANumber, "1-2-3"},
        {"2.5", StepMode::Steps28, {}, StepListError::NotANumber, "2.5"},
        {"0", StepMode::Steps28, {}, StepListError::OutOfRange, "0"},
        {"29", StepMode::Steps28, {}, StepListError::OutOfRange, "29"},
        {"20-30", StepMode::Steps28, {}, StepListError::OutOfRange, "20-30"},
        {"127", StepMode::Steps128, {}, StepListError::OutOfRange, "127"},
        {"99999999999", StepMode::Steps128, {}, StepListError::NotANumber, "99999999999"},
        {"10-1", StepMode::Steps28, {}, StepListError::ReversedRange, "10-1"},
    };
    for (const ListCase& c : cases) {
        const StepList list = parseStepList(c.text, c.mode);
        EXPECT_EQ(list.error, c.error) << c.text;
        EXPECT_EQ(list.steps, c.steps) << c.text;
        EXPECT_EQ(list.item, c.item) << c.text;
    }
}

TEST(ParseStepListTest, AllIsEveryStepOfTheMode) {
    EXPECT_EQ(parseStepList("all", StepMode::Steps28).steps, range(1, 28));
    EXPECT_EQ(parseStepList("all", StepMode::Steps128).steps, range(1, 126));
}

} // namespace
} // namespace quendar::profiling
