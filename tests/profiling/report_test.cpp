// The CSV of a run's results and the progress line after each step.

#include "profiling/report.h"

#include "profiling/command_line.h"

#include <gtest/gtest.h>

#include <clocale>

namespace quendar::profiling {
namespace {

StepResult okStep(Travel travel, int step, double mmPerS, double kmh, double mph, double spread,
                  int counted, int rejected) {
    StepResult result;
    result.travel = travel;
    result.step = step;
    result.status = StepStatus::Ok;
    result.mmPerS = mmPerS;
    result.kmh = kmh;
    result.mph = mph;
    result.spreadPercent = spread;
    result.counted = counted;
    result.rejected = rejected;
    return result;
}

StepResult stalledStep(Travel travel, int step) {
    StepResult result;
    result.travel = travel;
    result.step = step;
    result.status = StepStatus::Stalled;
    return result;
}

TEST(CsvTest, OneHeaderThenOneRowPerStepInTheOrderMeasured) {
    StepResult unfinished = okStep(Travel::Reverse, 9, 1.0, 1.0, 1.0, 0.0, 1, 0);
    unfinished.status = StepStatus::Unfinished;
    const std::vector<StepResult> results = {
        stalledStep(Travel::Forward, 1),
        okStep(Travel::Forward, 2, 12.345, 3.86649, 2.40253, 0.5, 2, 1),
        okStep(Travel::Reverse, 2, 1234.5, 386.649, 240.253, 1.994, 5, 0),
        stalledStep(Travel::Reverse, 1),
        unfinished,
    };
    EXPECT_EQ(csvText(results),
              "direction,step,mm_s,kmh,mph,spread_percent,passes,rejected,status\r\n"
              "forward,1,,,,,0,0,stalled\r\n"
              "forward,2,12.35,3.87,2.40,0.50,2,1,ok\r\n"
              "reverse,2,1234.50,386.65,240.25,1.99,5,0,ok\r\n"
              "reverse,1,,,,,0,0,stalled\r\n");
    EXPECT_EQ(csvText({}), std::string(kCsvHeader) + "\r\n");
}

TEST(CsvTest, DecimalsAreWrittenWithAPointWhateverTheLocale) {
    // German locales write a decimal comma; a comma would split the CSV field.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const std::string text = csvText({okStep(Travel::Forward, 3, 7.5, 2.25, 1.5, 0.25, 2, 0)});
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_NE(text.find("forward,3,7.50,2.25,1.50,0.25,2,0,ok\r\n"), std::string::npos) << text;
}

TEST(DurationTextTest, HoursMinutesSeconds) {
    EXPECT_EQ(durationText(0), "0:00:00");
    EXPECT_EQ(durationText(59'999), "0:00:59");
    EXPECT_EQ(durationText(61'000), "0:01:01");
    EXPECT_EQ(durationText(3'600'000 + 10 * 60'000 + 5'000), "1:10:05");
    EXPECT_EQ(durationText(30 * 3'600'000LL), "30:00:00");
    EXPECT_EQ(durationText(-5), "0:00:00");
}

TEST(ProgressLineTest, AStepThatMovedShowsItsSpeedsPassesAndReasons) {
    StepResult step = okStep(Travel::Forward, 5, 123.44, 38.66, 24.02, 0.84, 2, 3);
    step.passes = {{{}, PassVerdict::Counted},        {{}, PassVerdict::WrongDirection},
                   {{}, PassVerdict::Settling},       {{}, PassVerdict::Outlier},
                   {{}, PassVerdict::WrongDirection}, {{}, PassVerdict::Counted}};
    EXPECT_EQ(progressLine(step, 5, 50, 192'000, 1'680'000),
              "Vorw\xE4rts Stufe 5 (5/50): 123.4 mm/s, 38.7 km/h, 24.0 mph, Streuung 0.8 %, "
              "2 gez\xE4hlt, 3 verworfen (2 falsche Richtung, 1 Ausrei\xDF"
              "er); Laufzeit 0:03:12, Rest etwa 0:28:00");
}

TEST(ProgressLineTest, AStallReadsStehtAndTheEstimateIsLeftOutUntilKnown) {
    EXPECT_EQ(progressLine(stalledStep(Travel::Reverse, 2), 27, 50, 4'000, std::nullopt),
              "R\xFC"
              "ckw\xE4rts Stufe 2 (27/50): steht, 0 gez\xE4hlt, 0 verworfen; Laufzeit 0:00:04");
}

class SilentDriver final : public LocoDriver {
public:
    void drive(int, Travel) override {}
    void stop() override {}
    void emergencyStop() override {}
};

class SilentStore final : public RunStore {
public:
    StoreResult runStarted(const RunSettings&, std::int64_t) override { return StoreResult::Kept; }
    StoreResult stepFinished(const StepResult&) override { return StoreResult::Kept; }
    void runEnded(const RunEnd&) override {}
};

TEST(ProgressLineTest, ARunGivesTheLineOfTheStepItFinishedLast) {
    SilentDriver driver;
    SilentStore store;
    RunSettings settings;
    settings.steps = {1, 2};
    settings.directions = RunDirections::Forward;
    ProfileRun run(settings, driver, store);
    ASSERT_TRUE(run.start(0));
    EXPECT_EQ(progressLine(run, 1'000), "");
    run.tick(130'000); // settle and stall over without a pass
    EXPECT_EQ(progressLine(run, 130'000),
              "Vorw\xE4rts Stufe 1 (1/2): steht, 0 gez\xE4hlt, 0 verworfen; Laufzeit 0:02:10, "
              "Rest etwa 0:02:10");
}

TEST(ExitCodeTest, OnlyACompletedRunEndsWithZero) {
    EXPECT_EQ(exitCode(RunEnd{EndReason::Completed, {}, 0, std::nullopt}), 0);
    for (const EndReason reason :
         {EndReason::UserStop, EndReason::Signal, EndReason::LocoStopped, EndReason::ShortCircuit,
          EndReason::DeviceLost, EndReason::Error}) {
        EXPECT_EQ(exitCode(RunEnd{reason, {}, 0, std::nullopt}), 1);
    }
}

} // namespace
} // namespace quendar::profiling
