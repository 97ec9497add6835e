// The running light and digit images of the speed panel, tick by tick, without any widgets.

#include "display/panel_state.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quendar {
namespace {

using Images = std::array<int, 3>;

// A script of calls: L/R start the light left-to-right/right-to-left, S stops it, D shows
// dashes, N shows the digits (11, 12, 13), t ticks; after each t the next expected images are
// compared.
struct Case {
    // Used as the generated test name, so it must stay a valid test name.
    const char* name;
    int initialCounter; // reached by running and stopping a light before the script
    // Read one character at a time; any letter other than the six listed fails the test.
    std::string_view script;
    // One entry per t in the script, in order. Extra ticks and unused entries both fail the test.
    std::vector<Images> afterTicks;
};

// Image 31 is the lit segment and 32 the blank; the reading test shows a lone 31 read as one dash.
const Images kLeft{31, 32, 32};
const Images kMiddle{32, 31, 32};
const Images kRight{32, 32, 31};
const Images kDashes{31, 31, 31};

// From counter 0 a light shows its start pattern on the first tick and moves on the third, then on
// every third tick, when the counter wraps back to zero. A counter of 2 therefore moves on the
// first tick and a counter of 1 on the second.
const Case kCases[] = {
    {"LeftToRightFromZero",
     0,
     "Lttttttttt",
     {kLeft, kLeft, kMiddle, kMiddle, kMiddle, kRight, kRight, kRight, kLeft}},
    {"RightToLeftFromZero",
     0,
     "Rtttttttt",
     {kRight, kRight, kMiddle, kMiddle, kMiddle, kLeft, kLeft, kLeft}},
    {"RightToLeftWithCounterAtTwoStepsAtOnce", 2, "Rttt", {kMiddle, kMiddle, kMiddle}},
    {"LeftToRightWithCounterAtOneStepsOnSecondTick", 1, "Ltt", {kLeft, kMiddle}},
    {"StopInTheMiddleThenDashes",
     0,
     "LtttSttttDt",
     {kLeft, kLeft, kMiddle, kMiddle, kMiddle, kMiddle, kMiddle, kDashes}},
    {"DigitsKeepRunning",
     0,
     "LtNtttt",
     {kLeft, {11, 12, 13}, {13, 11, 12}, {13, 11, 12}, {13, 11, 12}}},
    {"SecondStartReplacesPatternAndDirection",
     0,
     "LtttRttt",
     {kLeft, kLeft, kMiddle, kRight, kRight, kMiddle}},
    {"NoLightCounterKeeps", 0, "Nttt", {{11, 12, 13}, {11, 12, 13}, {11, 12, 13}}},
};

class RunningLightTest : public ::testing::TestWithParam<Case> {};

TEST_P(RunningLightTest, ShowsExpectedImagesAfterEachTick) {
    const Case& c = GetParam();
    PanelState state;
    // A fresh state shows three dashes.
    ASSERT_EQ(state.digitFieldImages(), kDashes);
    state.startRunningLight(RunDirection::LeftToRight);
    // The counter advances only while the light runs, so these ticks bring it to initialCounter.
    // showDashes then replaces the images but keeps the counter, as the assertion checks.
    for (int i = 0; i < c.initialCounter; ++i) {
        state.tick();
    }
    state.showDashes();
    ASSERT_EQ(state.stepCounter(), c.initialCounter);

    std::size_t tick = 0;
    for (const char op : c.script) {
        switch (op) {
        case 'L':
            state.startRunningLight(RunDirection::LeftToRight);
            break;
        case 'R':
            state.startRunningLight(RunDirection::RightToLeft);
            break;
        case 'S':
            state.stopRunningLight();
            break;
        case 'D':
            state.showDashes();
            break;
        case 'N':
            state.showDigitImages(11, 12, 13);
            break;
        case 't':
            state.tick();
            // Stops the test before indexing past the expectations when the script holds more
            // ticks than entries.
            ASSERT_LT(tick, c.afterTicks.size());
            EXPECT_EQ(state.digitFieldImages(), c.afterTicks[tick]) << "after tick " << tick + 1;
            ++tick;
            break;
        default:
            FAIL() << "bad script";
        }
    }
    EXPECT_EQ(tick, c.afterTicks.size());
}

// Each case's name becomes the name of its test instance.
INSTANTIATE_TEST_SUITE_P(Scripts, RunningLightTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PanelStateTest, CounterStaysBetweenZeroAndTwoAndSurvivesStopAndDashes) {
    PanelState state;
    state.startRunningLight(RunDirection::RightToLeft);
    // Seven ticks give 1, 2, 0, 1, 2, 0, 1.
    for (int i = 1; i <= 7; ++i) {
        state.tick();
        EXPECT_EQ(state.stepCounter(), i % 3);
    }
    state.stopRunningLight();
    // After the stop neither tick advances the counter, so it stays at 7 % 3 = 1.
    state.tick();
    state.showDashes();
    state.tick();
    EXPECT_EQ(state.stepCounter(), 1);
    EXPECT_EQ(state.runDirection(), RunDirection::Off);
}

TEST(PanelStateTest, ReadySelectsUnitPicture) {
    PanelState state;
    // A fresh state is not ready and shows the plain unit picture.
    EXPECT_EQ(state.unitImage(), kUnitImage);
    state.setReady(true);
    EXPECT_EQ(state.unitImage(), kUnitReadyImage);
    // Showing dashes leaves the ready flag set.
    state.showDashes();
    EXPECT_TRUE(state.ready());
}

TEST(PanelStateTest, OnlyTheFourteenNumbersHavePictures) {
    for (int n = -1; n <= 40; ++n) {
        // Numbers 10 to 19 and 30 to 33 make the fourteen. pictureSlot is negative for every other
        // number, including −1 and 40.
        const bool expected = (n >= 10 && n <= 19) || (n >= 30 && n <= 33);
        EXPECT_EQ(pictureSlot(n) >= 0, expected) << n;
        if (expected) {
            // Each valid slot indexes the entry whose number is n.
            EXPECT_EQ(kPanelPictures[static_cast<std::size_t>(pictureSlot(n))].number, n);
        }
    }
}

// What a screen reader hears follows what the panel shows.
TEST(PanelReadingTest, FollowsWhatThePanelShows) {
    const struct {
        Images images;
        RunDirection direction;
        bool ready;
        const char* reading;
    } cases[] = {
        {{11, 15, 16}, RunDirection::Off, false, "156 km/h"},
        {{10, 15, 16}, RunDirection::Off, true, "056 km/h, bereit"},
        {kDashes, RunDirection::Off, false, "---"},
        {kDashes, RunDirection::Off, true, "---, bereit"},
        {kMiddle, RunDirection::Off, false, "-"},            // a stopped light's dash
        {{32, 32, 32}, RunDirection::Off, true, "bereit"},   // all blank
        {{12, 25, 19}, RunDirection::Off, false, "29 km/h"}, // no picture for 25
        {kLeft, RunDirection::LeftToRight, false, "Messung l\xE4uft"},
    };
    // Images 10 to 19 read as digits 0 to 9, 31 as a dash, and 32 and 25 as nothing. km/h follows
    // only when a digit is read, the ready flag appends bereit, and a running light reads as the
    // measurement text whatever the images are.
    for (const auto& c : cases) {
        PanelState state;
        // No tick follows, yet the reading already matches the images given here.
        state.showDigitImages(c.images[0], c.images[1], c.images[2]);
        if (c.direction != RunDirection::Off) {
            state.startRunningLight(c.direction);
        }
        state.setReady(c.ready);
        EXPECT_EQ(panelReading(state), c.reading) << c.reading;
    }
}

} // namespace
} // namespace quendar
