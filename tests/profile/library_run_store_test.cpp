// The run's store over the locomotive library, and what an interrupted run still has to measure.

#include "fakes/fake_loco_library.h"
#include "profiling/library_run_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quendar::profiling {
namespace {

StepResult finished(Travel travel, int step, StepStatus status = StepStatus::Ok) {
    StepResult result;
    result.travel = travel;
    result.step = step;
    result.status = status;
    result.mmPerS = 100.0 + step;
    return result;
}

TEST(MissingStepsTest, ListsWhatIsNotFinishedInTheOrderARunMeasures) {
    constexpr auto F = Travel::Forward;
    constexpr auto R = Travel::Reverse;
    struct Case {
        const char* what;
        RunDirections directions;
        std::vector<StepResult> steps;
        std::vector<StepKey> missing;
    };
    const std::vector<Case> cases = {
        {"nothing measured",
         RunDirections::Both,
         {},
         {{F, 1}, {F, 5}, {F, 9}, {R, 1}, {R, 5}, {R, 9}}},
        {"cut off in reverse",
         RunDirections::Both,
         {finished(F, 1), finished(F, 5, StepStatus::Stalled), finished(F, 9), finished(R, 1)},
         {{R, 5}, {R, 9}}},
        {"an unfinished step is still to measure",
         RunDirections::Forward,
         {finished(F, 1), finished(F, 5, StepStatus::Unfinished)},
         {{F, 5}, {F, 9}}},
        {"reverse only, complete",
         RunDirections::Reverse,
         {finished(R, 1), finished(R, 5), finished(R, 9)},
         {}},
    };
    for (const Case& c : cases) {
        StoredRun run;
        run.summary.settings.stepMode = StepMode::Steps28;
        run.summary.settings.steps = {1, 5, 9};
        run.summary.settings.directions = c.directions;
        run.steps = c.steps;
        EXPECT_EQ(missingSteps(run), c.missing) << c.what;
    }
}

TEST(MissingStepsTest, AnEmptyStepListMeansTheDefaultList) {
    StoredRun run;
    run.summary.settings.stepMode = StepMode::Steps128;
    run.summary.settings.directions = RunDirections::Forward;
    run.steps = {finished(Travel::Forward, 1)};
    const std::vector<StepKey> missing = missingSteps(run);
    ASSERT_EQ(missing.size(), defaultSteps(StepMode::Steps128).size() - 1);
    EXPECT_EQ(missing.front().step, 2);
    EXPECT_EQ(missing.back().step, 126);
}

TEST(RunStateTextTest, OnlyAnInterruptedRunNoProgramMeasuresIsContinuable) {
    struct Case {
        RunState state;
        std::string endMessage;
        std::string text;
        bool continuable;
        bool measuredNow = false;
    };
    const std::vector<Case> cases = {
        {RunState::Completed, "", "abgeschlossen", false},
        {RunState::Stopped, "Vom Benutzer angehalten", "unterbrochen: Vom Benutzer angehalten",
         true},
        {RunState::Stopped, "", "unterbrochen", true},
        {RunState::Running, "", "unterbrochen (ohne Ende)", true},
        // Another program (or window) measures it: new, or continued but not yet reopened.
        {RunState::Running, "", "l\xC3\xA4uft gerade", false, true},
        {RunState::Stopped, "Vom Benutzer angehalten", "l\xC3\xA4uft gerade", false, true},
    };
    for (const Case& c : cases) {
        RunSummary run;
        run.state = c.state;
        run.endMessage = c.endMessage;
        run.measuredNow = c.measuredNow;
        EXPECT_EQ(runStateText(run), c.text);
        EXPECT_EQ(continuable(run), c.continuable) << c.text;
    }
}

TEST(LibraryErrorTextTest, EveryErrorHasItsOwnGermanSentence) {
    const std::vector<LibraryError> errors = {
        LibraryError::Locked,   LibraryError::ReadOnly,      LibraryError::NotADatabase,
        LibraryError::Damaged,  LibraryError::NewerVersion,  LibraryError::CannotOpen,
        LibraryError::NotFound, LibraryError::InvalidRecord, LibraryError::Failed};
    std::vector<std::string> texts;
    for (const LibraryError error : errors) {
        const std::string text = libraryErrorText(error);
        EXPECT_NE(text.find("Lokbibliothek"), std::string::npos) << text;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
        texts.push_back(text);
    }
    EXPECT_EQ(libraryErrorText(LibraryError::None), "");
    // UTF-8, as the window and the terminal take it.
    EXPECT_NE(libraryErrorText(LibraryError::ReadOnly).find("gesch\xC3\xBCtzt"), std::string::npos);
}

class LibraryRunStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        Loco loco;
        loco.address = 44;
        loco.name = "BR 44";
        locoId = library.addLoco(loco).value;
    }
    test::FakeLocoLibrary library;
    std::int64_t locoId = 0;
    std::int64_t wallClock = 1'765'000'000'000;
    WallClock clock = [this] { return wallClock; };
};

TEST_F(LibraryRunStoreTest, KeepsTheStartEachStepAndTheEndWithWallClockDates) {
    LibraryRunStore store(library, locoId, "z21:192.168.0.111", clock);
    RunSettings settings;
    settings.address = 44;
    settings.stepMode = StepMode::Steps28;
    settings.steps = {1, 2};
    settings.directions = RunDirections::Forward;
    // The run's own clock starts at 0; the date comes from the wall clock.
    ASSERT_EQ(store.runStarted(settings, 0), StoreResult::Kept);
    ASSERT_NE(store.runId(), 0);
    EXPECT_EQ(store.stepFinished(finished(Travel::Forward, 1)), StoreResult::Kept);
    EXPECT_EQ(library.loadRun(store.runId()).value.steps.size(), 1u);
    EXPECT_EQ(store.stepFinished(finished(Travel::Forward, 2)), StoreResult::Kept);
    wallClock += 90'000;
    RunEnd end;
    end.reason = EndReason::Completed;
    end.endedAtMs = 42;
    store.runEnded(end);

    const Fetched<StoredRun> run = library.loadRun(store.runId());
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.value.summary.locoId, locoId);
    EXPECT_EQ(run.value.summary.station, "z21:192.168.0.111");
    EXPECT_EQ(run.value.summary.startedAtMs, 1'765'000'000'000);
    EXPECT_EQ(run.value.summary.endedAtMs, 1'765'000'090'000);
    EXPECT_EQ(run.value.summary.state, RunState::Completed);
    EXPECT_EQ(run.value.summary.settings.steps, settings.steps);
    EXPECT_TRUE(missingSteps(run.value).empty());
    EXPECT_EQ(store.lastError(), LibraryError::None);
}

TEST_F(LibraryRunStoreTest, AStepTheLibraryRefusesFailsTheStoreWithTheReason) {
    LibraryRunStore store(library, locoId, "dccex:COM3", clock);
    RunSettings settings;
    ASSERT_EQ(store.runStarted(settings, 0), StoreResult::Kept);
    library.changesBeforeFailure = 0;
    library.failure = LibraryError::Locked;
    EXPECT_EQ(store.stepFinished(finished(Travel::Forward, 1)), StoreResult::Failed);
    EXPECT_EQ(store.lastError(), LibraryError::Locked);
}

TEST_F(LibraryRunStoreTest, AStartForAnUnknownLocoIsRefused) {
    LibraryRunStore store(library, locoId + 100, "dccex:COM3", clock);
    EXPECT_EQ(store.runStarted(RunSettings{}, 0), StoreResult::Failed);
    EXPECT_EQ(store.lastError(), LibraryError::NotFound);
    EXPECT_EQ(store.runId(), 0);
}

TEST_F(LibraryRunStoreTest, ContinuingAStoppedRunAddsTheMissingStepsAndDropsTheUnfinishedOne) {
    RunSettings settings;
    settings.stepMode = StepMode::Steps28;
    settings.steps = {1, 2, 3};
    settings.directions = RunDirections::Forward;
    std::int64_t runId = 0;
    {
        LibraryRunStore first(library, locoId, "z21:10.0.0.1", clock);
        ASSERT_EQ(first.runStarted(settings, 0), StoreResult::Kept);
        ASSERT_EQ(first.stepFinished(finished(Travel::Forward, 1)), StoreResult::Kept);
        RunEnd end;
        end.reason = EndReason::UserStop;
        end.unfinished = finished(Travel::Forward, 2, StepStatus::Unfinished);
        first.runEnded(end);
        runId = first.runId();
    }
    ASSERT_EQ(library.loadRun(runId).value.summary.state, RunState::Stopped);
    ASSERT_EQ(missingSteps(library.loadRun(runId).value),
              (std::vector<StepKey>{{Travel::Forward, 2}, {Travel::Forward, 3}}));

    LibraryRunStore rest = LibraryRunStore::continuing(library, runId, clock);
    RunSettings remaining = settings;
    remaining.steps = {2, 3};
    ASSERT_EQ(rest.runStarted(remaining, 0), StoreResult::Kept);
    EXPECT_EQ(rest.runId(), runId);
    const StoredRun reopened = library.loadRun(runId).value;
    EXPECT_EQ(reopened.summary.state, RunState::Running);
    EXPECT_FALSE(reopened.summary.endReason.has_value());
    EXPECT_EQ(reopened.steps.size(), 1u);
    EXPECT_EQ(rest.stepFinished(finished(Travel::Forward, 2)), StoreResult::Kept);
    EXPECT_EQ(rest.stepFinished(finished(Travel::Forward, 3)), StoreResult::Kept);
    rest.runEnded(RunEnd{});
    const StoredRun done = library.loadRun(runId).value;
    EXPECT_EQ(done.summary.state, RunState::Completed);
    EXPECT_EQ(done.summary.settings.steps, settings.steps) << "the run keeps its own settings";
    EXPECT_TRUE(missingSteps(done).empty());
}

TEST_F(LibraryRunStoreTest, ARunIsHeldFromItsStartToItsEnd) {
    RunSettings settings;
    settings.directions = RunDirections::Forward;
    LibraryRunStore store(library, locoId, "z21:10.0.0.1", clock);
    ASSERT_EQ(store.runStarted(settings, 0), StoreResult::Kept);
    const std::int64_t runId = store.runId();
    EXPECT_TRUE(library.loadRun(runId).value.summary.measuredNow);
    EXPECT_FALSE(continuable(library.runsOf(locoId).value.front()));
    EXPECT_EQ(library.holdRun(runId).error, LibraryError::RunInUse);

    RunEnd end;
    end.reason = EndReason::UserStop;
    store.runEnded(end);
    const RunSummary stopped = library.loadRun(runId).value.summary;
    EXPECT_FALSE(stopped.measuredNow);
    EXPECT_TRUE(continuable(stopped));
}

TEST_F(LibraryRunStoreTest, ContinuingARunHeldElsewhereIsRefusedAndChangesNothing) {
    RunSettings settings;
    settings.directions = RunDirections::Forward;
    std::int64_t runId = 0;
    {
        LibraryRunStore first(library, locoId, "z21:10.0.0.1", clock);
        ASSERT_EQ(first.runStarted(settings, 0), StoreResult::Kept);
        RunEnd end;
        end.reason = EndReason::UserStop;
        first.runEnded(end);
        runId = first.runId();
    }
    Fetched<std::unique_ptr<RunHold>> other = library.holdRun(runId);
    ASSERT_TRUE(other.ok());

    LibraryRunStore refused = LibraryRunStore::continuing(library, runId, clock);
    EXPECT_EQ(refused.runStarted(settings, 0), StoreResult::Failed);
    EXPECT_EQ(refused.lastError(), LibraryError::RunInUse);
    const RunSummary kept = library.loadRun(runId).value.summary;
    EXPECT_EQ(kept.state, RunState::Stopped) << "the other program's run is left as it is";
    EXPECT_EQ(kept.endReason, EndReason::UserStop);

    other.value.reset();
    LibraryRunStore later = LibraryRunStore::continuing(library, runId, clock);
    EXPECT_EQ(later.runStarted(settings, 0), StoreResult::Kept);
    EXPECT_TRUE(library.loadRun(runId).value.summary.measuredNow);
}

} // namespace
} // namespace quendar::profiling
