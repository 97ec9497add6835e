// The profiling run's state machine with a hand-driven clock, a recording driver and store:
// which passes count, when a step ends, stalls, and that every end stops the locomotive before
// anything else hears of it and nothing is driven after.

#include "profiling/profile_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quendar::profiling {
namespace {

constexpr auto L2R = PassDirection::LeftToRight;
constexpr auto R2L = PassDirection::RightToLeft;

// Driver orders and store calls in one list, so their order can be checked.
using Events = std::vector<std::string>;

class RecordingDriver final : public LocoDriver {
public:
    explicit RecordingDriver(Events& events) : m_events(events) {}
    void drive(int step, Travel travel) override {
        m_events.push_back("drive " + std::to_string(step) +
                           (travel == Travel::Forward ? " forward" : " reverse"));
    }
    void stop() override { m_events.push_back("stop"); }
    void emergencyStop() override { m_events.push_back("emergency stop"); }

private:
    Events& m_events;
};

class RecordingStore final : public RunStore {
public:
    explicit RecordingStore(Events& events) : m_events(events) {}
    StoreResult runStarted(const RunSettings&, std::int64_t) override {
        m_events.push_back("store start");
        return refuseStart ? StoreResult::Failed : StoreResult::Kept;
    }
    StoreResult stepFinished(const StepResult& step) override {
        m_events.push_back("store step " + std::to_string(step.step));
        steps.push_back(step);
        return refuseSteps ? StoreResult::Failed : StoreResult::Kept;
    }
    void runEnded(const RunEnd& end) override {
        m_events.push_back("store end");
        ends.push_back(end);
    }
    bool refuseStart = false;
    bool refuseSteps = false;
    std::vector<StepResult> steps;
    std::vector<RunEnd> ends;

private:
    Events& m_events;
};

constexpr std::int64_t kSettle = 10'000;
constexpr std::int64_t kStall = 120'000;

RunSettings smallRun(std::vector<int> steps, RunDirections directions = RunDirections::Forward) {
    RunSettings settings;
    settings.stepMode = StepMode::Steps28;
    settings.steps = std::move(steps);
    settings.directions = directions;
    settings.settleMs = kSettle;
    settings.stallMs = kStall;
    settings.minPasses = 2;
    settings.maxPasses = 5;
    settings.tolerancePercent = 2.0;
    return settings;
}

PassReading reading(PassDirection direction, std::int64_t begunAt, double mmPerS,
                    bool valid = true) {
    PassReading pass;
    pass.direction = direction;
    pass.begunAtMs = begunAt;
    pass.endedAtMs = begunAt + 1000;
    pass.mmPerS = mmPerS;
    pass.kmh = mmPerS * 87.0 * 3.6 / 1000.0;
    pass.mph = pass.kmh / 1.609344;
    pass.valid = valid;
    return pass;
}

class ProfileRunTest : public ::testing::Test {
protected:
    void begin(RunSettings settings, const std::vector<StepResult>& earlier = {}) {
        run = std::make_unique<ProfileRun>(std::move(settings), driver, store, earlier);
        ASSERT_TRUE(run->start(0));
    }
    // One pass through the section: opened at `at`, its record a second later.
    void lap(PassDirection direction, std::int64_t at, double mmPerS, bool valid = true) {
        run->tick(at);
        run->passBegan(direction, at);
        run->tick(at + 1000);
        run->passMeasured(reading(direction, at, mmPerS, valid), at + 1000);
    }
    // Ticks every 100 ms from `from` up to `to`.
    void wait(std::int64_t from, std::int64_t to) {
        for (std::int64_t t = from; t <= to; t += 100) {
            run->tick(t);
        }
    }
    Events events;
    RecordingDriver driver{events};
    RecordingStore store{events};
    std::unique_ptr<ProfileRun> run;
};

TEST_F(ProfileRunTest, TwoPassesWithinTheToleranceMakeAStepAndTheNextStepIsDriven) {
    begin(smallRun({1, 2}));
    EXPECT_EQ(events, (Events{"store start", "drive 1 forward"}));
    lap(L2R, 12'000, 100.0);
    lap(L2R, 30'000, 103.0); // 1.5 % from the mean of 101.5
    ASSERT_EQ(run->results().size(), 1u);
    const StepResult& step = run->results()[0];
    EXPECT_EQ(step.status, StepStatus::Ok);
    EXPECT_EQ(step.counted, 2);
    EXPECT_EQ(step.rejected, 0);
    EXPECT_DOUBLE_EQ(step.mmPerS, 101.5);
    EXPECT_DOUBLE_EQ(step.kmh, 101.5 * 87.0 * 3.6 / 1000.0);
    EXPECT_NEAR(step.spreadPercent, 1.5 / 101.5 * 100.0, 1e-9);
    EXPECT_EQ(step.setAtMs, 0);
    EXPECT_EQ(step.endedAtMs, 31'000);
    EXPECT_EQ(events.back(), "drive 2 forward");
    EXPECT_EQ(events[events.size() - 2], "store step 1"); // kept before the next step is set
}

TEST_F(ProfileRunTest, APassCountsOnlyIfItBeganTheSettleTimeAfterTheStepWasSet) {
    begin(smallRun({1, 2}));
    lap(L2R, kSettle - 1, 80.0); // began 1 ms early; its record comes after the settle time
    lap(L2R, kSettle, 100.0);    // began exactly at the end of the settle time
    ASSERT_TRUE(run->results().empty());
    lap(L2R, 30'000, 100.0);
    ASSERT_EQ(run->results().size(), 1u);
    const StepResult& step = run->results()[0];
    ASSERT_EQ(step.passes.size(), 3u);
    EXPECT_EQ(step.passes[0].verdict, PassVerdict::Settling);
    EXPECT_EQ(step.passes[1].verdict, PassVerdict::Counted);
    EXPECT_EQ(step.counted, 2);
    EXPECT_EQ(step.rejected, 0); // a settling pass is kept, not rejected
    EXPECT_DOUBLE_EQ(step.mmPerS, 100.0);

    // The next step's settle time counts from when it was set (31 s), not from the run's start.
    lap(L2R, 31'000 + kSettle - 500, 150.0);
    lap(L2R, 31'000 + kSettle + 5'000, 150.0);
    EXPECT_EQ(run->results().size(), 1u);
    EXPECT_EQ(run->progress(50'000).counted, 1);
}

TEST_F(ProfileRunTest, PassesAreTakenUntilMinCountWithinTheToleranceOrMaxCount) {
    struct Case {
        int minPasses;
        int maxPasses;
        std::vector<double> speeds;
        int expectedCounted; // when the step ends
        double expectedMean;
    };
    const Case cases[] = {
        {2, 5, {100.0, 104.0}, 0, 0.0},                  // 1.96 %: inside, ends at 2
        {3, 5, {100.0, 100.0, 100.0}, 3, 100.0},         // MIN 3 waits for a third
        {2, 4, {100.0, 104.2, 102.0, 102.0}, 4, 102.05}, // never inside: ends at MAX
        {1, 1, {100.0}, 1, 100.0},
    };
    for (const Case& c : cases) {
        events.clear();
        RunSettings settings = smallRun({1, 2});
        settings.minPasses = c.minPasses;
        settings.maxPasses = c.maxPasses;
        begin(settings);
        std::int64_t at = 20'000;
        for (const double speed : c.speeds) {
            ASSERT_TRUE(run->results().empty()) << c.speeds.size();
            lap(L2R, at, speed);
            at += 20'000;
        }
        ASSERT_EQ(run->results().size(), 1u)
            << "min " << c.minPasses << " passes " << c.speeds.size();
        const int counted = c.expectedCounted == 0 ? 2 : c.expectedCounted;
        EXPECT_EQ(run->results()[0].counted, counted);
        if (c.expectedCounted != 0) {
            EXPECT_NEAR(run->results()[0].mmPerS, c.expectedMean, 1e-9);
        }
    }
}

TEST_F(ProfileRunTest, WrongWayOutlyingAndSpeedlessPassesAreRejectedAndKeptWithTheirReason) {
    begin(smallRun({1, 2}));
    lap(L2R, 20'000, 100.0);      // learns: forward runs left to right
    lap(R2L, 40'000, 100.0);      // the other way
    lap(L2R, 60'000, 0.0, false); // a record with no speed
    lap(L2R, 80'000, 130.0);      // with 100 it has a median of 115: both still count
    lap(L2R, 100'000, 101.0);     // median 101: 130 is now 29 % away
    ASSERT_EQ(run->results().size(), 1u);
    const StepResult& step = run->results()[0];
    ASSERT_EQ(step.passes.size(), 5u);
    EXPECT_EQ(step.passes[0].verdict, PassVerdict::Counted);
    EXPECT_EQ(step.passes[1].verdict, PassVerdict::WrongDirection);
    EXPECT_EQ(step.passes[2].verdict, PassVerdict::Invalid);
    EXPECT_EQ(step.passes[3].verdict, PassVerdict::Outlier);
    EXPECT_EQ(step.passes[4].verdict, PassVerdict::Counted);
    EXPECT_EQ(step.counted, 2);
    EXPECT_EQ(step.rejected, 3);
    EXPECT_DOUBLE_EQ(step.mmPerS, 100.5);
    EXPECT_EQ(step.passes[1].reading, reading(R2L, 40'000, 100.0)); // raw pass kept as it came
}

TEST_F(ProfileRunTest, ForwardIsLearnedOnceAndReverseMustRunTheOtherWay) {
    begin(smallRun({1}, RunDirections::Both));
    lap(R2L, 20'000, 100.0); // forward runs right to left on this loop
    lap(R2L, 40'000, 100.0);
    EXPECT_EQ(run->forwardDirection(), R2L);
    EXPECT_EQ(events.back(), "stop"); // turning: stopped before reverse is driven
    run->tick(41'000 + kSettle - 100);
    EXPECT_EQ(events.back(), "stop");
    run->tick(41'000 + kSettle);
    EXPECT_EQ(events.back(), "drive 1 reverse");
    const std::int64_t reverseSet = 41'000 + kSettle;
    lap(R2L, reverseSet + 20'000, 90.0); // the forward way: rejected
    lap(L2R, reverseSet + 40'000, 90.0);
    lap(L2R, reverseSet + 60'000, 91.0);
    ASSERT_EQ(run->results().size(), 2u);
    EXPECT_EQ(run->results()[1].travel, Travel::Reverse);
    EXPECT_EQ(run->results()[1].rejected, 1);
    EXPECT_EQ(run->results()[1].passes[0].verdict, PassVerdict::WrongDirection);
    ASSERT_TRUE(run->ended());
    EXPECT_EQ(run->end()->reason, EndReason::Completed);
}

TEST_F(ProfileRunTest, ReverseOnlyLearnsForwardAsTheOtherWayOfItsFirstPass) {
    begin(smallRun({1}, RunDirections::Reverse));
    EXPECT_EQ(events.back(), "drive 1 reverse");
    lap(L2R, 20'000, 100.0);
    EXPECT_EQ(run->forwardDirection(), R2L);
}

TEST_F(ProfileRunTest, AStepWithoutAPassWithinTheStallTimeStandsAndTheRunGoesOn) {
    begin(smallRun({1, 2, 3}));
    wait(0, kSettle + kStall - 100);
    EXPECT_TRUE(run->results().empty());
    run->tick(kSettle + kStall);
    ASSERT_EQ(run->results().size(), 1u);
    EXPECT_EQ(run->results()[0].status, StepStatus::Stalled);
    EXPECT_EQ(run->results()[0].counted, 0);
    EXPECT_EQ(events.back(), "drive 2 forward");
    EXPECT_FALSE(run->ended());
}

TEST_F(ProfileRunTest, EveryPassThatBeginsStartsTheStallTimeAgainAndAPassUnderWayIsNoStall) {
    begin(smallRun({1, 2}));
    lap(L2R, 100'000, 100.0);
    wait(101'000, 100'000 + kStall - 100); // 100 s after settling, then 120 s from this pass
    EXPECT_TRUE(run->results().empty());
    run->passBegan(L2R, 100'000 + kStall - 50); // a slow pass, still in the section...
    wait(100'000 + kStall, 100'000 + kStall + 60'000);
    EXPECT_TRUE(run->results().empty()); // ...is no stall
}

TEST_F(ProfileRunTest, TwoStallsInARowAboveAStepThatMovedStopTheRun) {
    begin(smallRun({1, 2, 3, 4}));
    lap(L2R, 20'000, 50.0);
    lap(L2R, 40'000, 50.0); // step 1 moved; step 2 set at 41 s
    wait(41'000, 41'000 + kSettle + kStall);
    ASSERT_EQ(run->results().size(), 2u);
    EXPECT_FALSE(run->ended());
    const std::int64_t step3 = 41'000 + kSettle + kStall;
    wait(step3, step3 + kSettle + kStall);
    ASSERT_TRUE(run->ended());
    EXPECT_EQ(run->end()->reason, EndReason::LocoStopped);
    ASSERT_EQ(store.steps.size(), 3u); // both stalls kept
    EXPECT_EQ(store.steps[2].status, StepStatus::Stalled);
    EXPECT_EQ(events, (Events{"store start", "drive 1 forward", "store step 1", "drive 2 forward",
                              "store step 2", "drive 3 forward", "store step 3", "emergency stop",
                              "store end"}));
}

TEST_F(ProfileRunTest, StallsBelowTheFirstStepThatMovesAreADeadBandNotAStop) {
    begin(smallRun({1, 2, 3, 4}, RunDirections::Both));
    std::int64_t now = 0;
    for (int i = 0; i < 3; ++i) { // forward: steps 1 to 3 stand
        wait(now, now + kSettle + kStall);
        now += kSettle + kStall;
    }
    lap(L2R, now + 20'000, 50.0);
    lap(L2R, now + 40'000, 50.0);
    now += 41'000;
    wait(now, now + kSettle); // turning
    now += kSettle;
    for (int i = 0; i < 3; ++i) { // reverse: steps 1 to 3 stand again, after forward moved
        wait(now, now + kSettle + kStall);
        now += kSettle + kStall;
    }
    EXPECT_FALSE(run->ended());
    EXPECT_EQ(run->results().size(), 7u);
    EXPECT_EQ(events.back(), "drive 4 reverse");
}

TEST_F(ProfileRunTest, APassWhoseRecordNeverComesIsAStallOnceTheStallTimeIsOver) {
    begin(smallRun({1, 2}));
    run->passBegan(L2R, 20'000);
    EXPECT_EQ(run->progress(20'000).passUnderWay, L2R);
    wait(20'000, 20'000 + kStall - 100);
    EXPECT_TRUE(run->results().empty());
    run->tick(20'000 + kStall);
    ASSERT_EQ(run->results().size(), 1u);
    EXPECT_EQ(run->results()[0].status, StepStatus::Stalled);
    EXPECT_FALSE(run->ended());
}

TEST_F(ProfileRunTest, PassesThatBeginAgainAndAgainWithoutARecordStallTheStepInTime) {
    begin(smallRun({1, 2}));
    for (std::int64_t at = 20'000; at < 20'000 + 3 * kStall; at += 10'000) {
        run->passBegan(L2R, at); // every lap announced, no record ever read
        run->tick(at + 100);
        if (!run->results().empty()) {
            break;
        }
    }
    ASSERT_EQ(run->results().size(), 1u);
    EXPECT_EQ(run->results()[0].status, StepStatus::Stalled);
    EXPECT_LE(run->results()[0].endedAtMs, 20'000 + kStall + 100);
    EXPECT_EQ(events.back(), "drive 2 forward");
}

TEST_F(ProfileRunTest, PassesThatNeverCountEndTheRunInsteadOfHoldingItForEver) {
    begin(smallRun({1}, RunDirections::Both));
    lap(L2R, 20'000, 100.0);
    lap(L2R, 40'000, 100.0);
    run->tick(41'000 + kSettle);
    for (int i = 0; i < 5; ++i) { // reverse, but the locomotive keeps running forward
        lap(L2R, 41'000 + kSettle + 20'000 * (i + 1), 100.0);
    }
    ASSERT_TRUE(run->ended());
    EXPECT_EQ(run->end()->reason, EndReason::NoCountablePass);
    ASSERT_TRUE(run->end()->unfinished.has_value());
    EXPECT_EQ(run->end()->unfinished->rejected, 5);
    EXPECT_EQ(events[events.size() - 2], "emergency stop");
}

TEST_F(ProfileRunTest, AStepThatKeepsRejectingEndsWithWhatCounted) {
    begin(smallRun({1, 2}));
    lap(L2R, 20'000, 100.0);
    for (int i = 0; i < 4; ++i) {
        lap(R2L, 40'000 + 20'000 * i, 100.0);
    }
    EXPECT_TRUE(run->results().empty());
    lap(R2L, 120'000, 100.0); // the fifth pass the wrong way
    ASSERT_EQ(run->results().size(), 1u);
    EXPECT_EQ(run->results()[0].status, StepStatus::Ok);
    EXPECT_EQ(run->results()[0].counted, 1);
    EXPECT_EQ(run->results()[0].rejected, 5);
    EXPECT_EQ(events.back(), "drive 2 forward");
}

struct EndRoad {
    const char* name;
    std::function<void(ProfileRun&, std::int64_t)> end;
    EndReason reason;
    bool emergency;
};

TEST_F(ProfileRunTest, EveryEndStopsTheLocomotiveFirstAndNothingIsDrivenAfter) {
    const EndRoad roads[] = {
        {"user stop", [](ProfileRun& r, std::int64_t t) { r.stopRequested(StopCause::User, t); },
         EndReason::UserStop, false},
        {"window closed",
         [](ProfileRun& r, std::int64_t t) { r.stopRequested(StopCause::WindowClosed, t); },
         EndReason::WindowClosed, false},
        {"signal", [](ProfileRun& r, std::int64_t t) { r.stopRequested(StopCause::Signal, t); },
         EndReason::Signal, false},
        {"device lost", [](ProfileRun& r, std::int64_t t) { r.deviceLost(t); },
         EndReason::DeviceLost, true},
        {"device silent", [](ProfileRun& r, std::int64_t t) { r.deviceSilent(t); },
         EndReason::DeviceSilent, true},
        {"station silent",
         [](ProfileRun& r, std::int64_t t) { r.stationReported(StationReport::NoAnswer, t); },
         EndReason::StationSilent, true},
        {"short circuit",
         [](ProfileRun& r, std::int64_t t) { r.stationReported(StationReport::ShortCircuit, t); },
         EndReason::ShortCircuit, true},
        {"station emergency stop",
         [](ProfileRun& r, std::int64_t t) { r.stationReported(StationReport::EmergencyStop, t); },
         EndReason::StationEmergencyStop, true},
        {"power off",
         [](ProfileRun& r, std::int64_t t) { r.stationReported(StationReport::TrackPowerOff, t); },
         EndReason::TrackPowerOff, true},
        {"error", [](ProfileRun& r, std::int64_t t) { r.failed("Platte voll", t); },
         EndReason::Error, true},
    };
    for (const EndRoad& road : roads) {
        events.clear();
        store.ends.clear();
        begin(smallRun({1, 2, 3}, RunDirections::Both));
        lap(L2R, 20'000, 100.0);
        lap(L2R, 40'000, 100.0);
        lap(L2R, 60'000, 120.0); // step 2 has one counted pass when the run ends
        road.end(*run, 70'000);
        ASSERT_TRUE(run->ended()) << road.name;
        EXPECT_EQ(run->end()->reason, road.reason) << road.name;
        EXPECT_EQ(run->end()->endedAtMs, 70'000) << road.name;
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2], road.emergency ? "emergency stop" : "stop")
            << road.name;
        EXPECT_EQ(events.back(), "store end") << road.name;
        ASSERT_EQ(store.ends.size(), 1u) << road.name;
        ASSERT_TRUE(store.ends[0].unfinished.has_value()) << road.name;
        EXPECT_EQ(store.ends[0].unfinished->step, 2) << road.name;
        EXPECT_EQ(store.ends[0].unfinished->passes.size(), 1u) << road.name;

        // After the end, nothing moves the locomotive again, whatever comes in.
        const std::size_t after = events.size();
        lap(L2R, 80'000, 120.0);
        wait(82'000, 82'000 + kSettle + 2 * kStall);
        run->stopRequested(StopCause::User, 500'000);
        run->stationReported(StationReport::ShortCircuit, 500'000);
        EXPECT_EQ(events.size(), after) << road.name;
        EXPECT_EQ(run->results().size(), 1u) << road.name;
    }
}

TEST_F(ProfileRunTest, AnEndWhileTurningStillStopsTheLocomotive) {
    begin(smallRun({1}, RunDirections::Both));
    lap(L2R, 20'000, 100.0);
    lap(L2R, 40'000, 100.0);
    EXPECT_EQ(events.back(), "stop");
    run->stopRequested(StopCause::Signal, 45'000);
    EXPECT_EQ(events.back(), "store end");
    EXPECT_EQ(events[events.size() - 2], "stop");
    wait(45'000, 45'000 + 2 * kSettle);
    EXPECT_EQ(events.back(), "store end"); // the reverse step is never driven
}

TEST_F(ProfileRunTest, ACompletedRunStopsTheLocomotiveAfterTheLastStep) {
    begin(smallRun({1, 2}));
    lap(L2R, 20'000, 100.0);
    lap(L2R, 40'000, 100.0);
    lap(L2R, 60'000, 200.0);
    lap(L2R, 80'000, 200.0);
    ASSERT_TRUE(run->ended());
    EXPECT_EQ(run->end()->reason, EndReason::Completed);
    EXPECT_FALSE(run->end()->unfinished.has_value());
    EXPECT_EQ(events, (Events{"store start", "drive 1 forward", "store step 1", "drive 2 forward",
                              "store step 2", "stop", "store end"}));
}

TEST_F(ProfileRunTest, AStepTheStoreCannotKeepEndsTheRunWithAnError) {
    store.refuseSteps = true;
    begin(smallRun({1, 2}));
    lap(L2R, 20'000, 100.0);
    lap(L2R, 40'000, 100.0);
    ASSERT_TRUE(run->ended());
    EXPECT_EQ(run->end()->reason, EndReason::Error);
    EXPECT_EQ(events, (Events{"store start", "drive 1 forward", "store step 1", "emergency stop",
                              "store end"}));
}

TEST_F(ProfileRunTest, ARunTheStoreRefusesNeverDrives) {
    store.refuseStart = true;
    ProfileRun refused(smallRun({1}), driver, store);
    EXPECT_FALSE(refused.start(0));
    ASSERT_TRUE(refused.ended());
    EXPECT_EQ(refused.end()->reason, EndReason::Error);
    EXPECT_EQ(events, (Events{"store start", "emergency stop"}));
}

TEST_F(ProfileRunTest, ProgressShowsTheStepThePassesAndAnEstimateOnceAStepHasEnded) {
    begin(smallRun({1, 2, 3}));
    RunProgress progress = run->progress(5'000);
    EXPECT_EQ(progress.phase, RunPhase::Settling);
    EXPECT_EQ(progress.step, 1);
    EXPECT_EQ(progress.stepNumber, 1u);
    EXPECT_EQ(progress.stepCount, 3u);
    EXPECT_FALSE(progress.remainingMs.has_value());
    lap(L2R, 20'000, 100.0);
    run->passBegan(L2R, 25'000);
    progress = run->progress(25'500);
    EXPECT_EQ(progress.phase, RunPhase::Measuring);
    EXPECT_EQ(progress.counted, 1);
    EXPECT_EQ(progress.passUnderWay, L2R);
    run->passMeasured(reading(L2R, 25'000, 101.0), 26'000);
    progress = run->progress(36'000);
    EXPECT_EQ(progress.step, 2);
    EXPECT_EQ(progress.stepNumber, 2u);
    EXPECT_EQ(progress.counted, 0);
    EXPECT_EQ(progress.elapsedMs, 36'000);
    ASSERT_TRUE(progress.remainingMs.has_value());
    EXPECT_EQ(*progress.remainingMs, 2 * 26'000 - 10'000); // two steps of 26 s, 10 s gone
}

// A step an interrupted run kept: Ok with one counted pass the given way, or Stalled.
StepResult kept(Travel travel, int step, StepStatus status, PassDirection way = L2R) {
    StepResult result;
    result.travel = travel;
    result.step = step;
    result.status = status;
    if (status == StepStatus::Ok) {
        result.passes.push_back({reading(way, 20'000, 50.0), PassVerdict::Counted});
        result.counted = 1;
    }
    return result;
}

TEST_F(ProfileRunTest, AContinuedRunMeasuresOnlyTheLegsLeftAndKeepsTheWayForwardWasLearned) {
    const std::vector<StepResult> earlier = {
        kept(Travel::Forward, 1, StepStatus::Ok, R2L),
        kept(Travel::Forward, 2, StepStatus::Ok, R2L),
        kept(Travel::Forward, 3, StepStatus::Unfinished), // the step it was cut off in
    };
    begin(smallRun({1, 2, 3}, RunDirections::Both), earlier);
    EXPECT_EQ(run->forwardDirection(), R2L);
    EXPECT_EQ(events, (Events{"store start", "drive 3 forward"})) << "no turn before the first";
    EXPECT_EQ(run->progress(0).stepCount, 4u);
    lap(R2L, 20'000, 100.0);
    lap(R2L, 40'000, 100.0);
    const std::int64_t reverse = 41'000 + kSettle;
    wait(41'000, reverse);
    EXPECT_EQ(events.back(), "drive 1 reverse");
    lap(R2L, reverse + 20'000, 90.0); // forward's way: wrong for reverse
    ASSERT_EQ(run->progress(reverse + 21'000).rejected, 1);
    std::int64_t now = reverse + 40'000;
    for (int step = 1; step <= 3; ++step, now += 40'000) {
        lap(L2R, now, 90.0 + step);
        lap(L2R, now + 20'000, 90.0 + step);
    }
    ASSERT_TRUE(run->ended());
    EXPECT_EQ(run->end()->reason, EndReason::Completed);
    std::vector<StepKey> measured;
    for (const StepResult& step : run->results()) {
        measured.push_back({step.travel, step.step});
    }
    EXPECT_EQ(measured, legsLeft(smallRun({1, 2, 3}, RunDirections::Both), earlier));
    EXPECT_EQ(measured.size(), 4u);
}

TEST_F(ProfileRunTest, AContinuedRunCountsStallsOnFromTheStepsBeforeTheInterruption) {
    struct Case {
        const char* name;
        std::vector<StepStatus> before; // forward steps 1.. as kept
        bool stopsAtFirstStall;
    };
    const std::vector<Case> cases = {
        {"moved, then stood once", {StepStatus::Ok, StepStatus::Stalled}, true},
        {"moved last", {StepStatus::Stalled, StepStatus::Ok}, false},
        {"dead band only", {StepStatus::Stalled, StepStatus::Stalled}, false},
    };
    for (const Case& c : cases) {
        events.clear();
        std::vector<StepResult> earlier;
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            earlier.push_back(kept(Travel::Forward, static_cast<int>(i) + 1, c.before[i]));
        }
        begin(smallRun({1, 2, 3, 4}), earlier);
        wait(0, kSettle + kStall);
        ASSERT_EQ(run->results().size(), 1u) << c.name;
        EXPECT_EQ(run->results()[0].status, StepStatus::Stalled) << c.name;
        EXPECT_EQ(run->ended(), c.stopsAtFirstStall) << c.name;
        if (c.stopsAtFirstStall) {
            EXPECT_EQ(run->end()->reason, EndReason::LocoStopped) << c.name;
        } else {
            EXPECT_EQ(events.back(), "drive 4 forward") << c.name;
        }
    }
}

TEST_F(ProfileRunTest, AContinuedRunWithNothingLeftCompletesAtOnceWithoutDriving) {
    begin(smallRun({1}, RunDirections::Forward), {kept(Travel::Forward, 1, StepStatus::Stalled)});
    ASSERT_TRUE(run->ended());
    EXPECT_EQ(run->end()->reason, EndReason::Completed);
    EXPECT_EQ(events, (Events{"store start", "stop", "store end"}));
}

} // namespace
} // namespace quendar::profiling
