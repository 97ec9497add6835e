// The locomotive library in its SQLite file: a run kept step by step (and still there after the
// process is killed), an older file brought forward, and every file it must not touch left
// byte for byte as it was.

#include "core/text.h"
#include "fakes/temp_dir.h"
#include "profile/library_path.h"
#include "profile/sqlite_loco_library.h"
#include "profiling/library_run_store.h"
#include "profiling/profile_run.h"
#include "profiling/simulated_loop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quendar::profile {
namespace {
namespace fs = std::filesystem;
using namespace quendar::profiling;

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// SQL run on a file directly, as another program (or an older version of this one) would.
void rawSql(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

std::int64_t rawInteger(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    const std::int64_t value =
        sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

std::unique_ptr<SqliteLocoLibrary> openOk(const fs::path& path) {
    OpenedLibrary opened = SqliteLocoLibrary::open(path);
    EXPECT_EQ(opened.error, LibraryError::None) << libraryErrorText(opened.error);
    return std::move(opened.library);
}

// A curve without a dead band, a little slower in reverse.
double trueSpeed(int step, Travel travel) {
    return (40.0 + 20.0 * step) * (travel == Travel::Forward ? 1.0 : 0.97);
}

RunSettings shortRun() {
    RunSettings settings;
    settings.address = 1234;
    settings.name = "Gl\xE4serner Zug"; // Windows-1252, as the run keeps it
    settings.stepMode = StepMode::Steps28;
    settings.steps = {2, 4, 6, 8, 10, 12};
    settings.directions = RunDirections::Both;
    return settings;
}

// Runs `settings` on the simulated loop into `store` until the run ends.
void runOnLoop(const RunSettings& settings, RunStore& store,
               const std::vector<StepResult>& earlier = {}) {
    SimulatedLoop loop(LoopLayout{}, trueSpeed);
    ProfileRun run(settings, loop, store, earlier);
    ASSERT_TRUE(run.start(0));
    while (!run.ended() && loop.nowMs() < 4 * 3'600'000) {
        loop.advance(loop.nowMs() + 1'000, run);
    }
    ASSERT_TRUE(run.ended());
}

void expectSameStep(const StepResult& stored, const StepResult& measured) {
    EXPECT_EQ(stored.travel, measured.travel);
    EXPECT_EQ(stored.step, measured.step);
    EXPECT_EQ(stored.status, measured.status);
    EXPECT_EQ(stored.setAtMs, measured.setAtMs);
    EXPECT_EQ(stored.endedAtMs, measured.endedAtMs);
    EXPECT_EQ(stored.mmPerS, measured.mmPerS);
    EXPECT_EQ(stored.kmh, measured.kmh);
    EXPECT_EQ(stored.mph, measured.mph);
    EXPECT_EQ(stored.spreadPercent, measured.spreadPercent);
    EXPECT_EQ(stored.counted, measured.counted);
    EXPECT_EQ(stored.rejected, measured.rejected);
    EXPECT_EQ(stored.passes, measured.passes);
}

// Copies each step as the store hands it on and checks it is in the file at once, through a
// second connection, before the run goes on.
class CheckingStore final : public RunStore {
public:
    CheckingStore(RunStore& inner, const fs::path& path) : m_inner(inner), m_path(path) {}
    StoreResult runStarted(const RunSettings& settings, std::int64_t at) override {
        return m_inner.runStarted(settings, at);
    }
    StoreResult stepFinished(const StepResult& step) override {
        const StoreResult result = m_inner.stepFinished(step);
        steps.push_back(step);
        EXPECT_EQ(rawInteger(m_path, "SELECT count(*) FROM steps"),
                  static_cast<std::int64_t>(steps.size()));
        return result;
    }
    void runEnded(const RunEnd& end) override { m_inner.runEnded(end); }
    std::vector<StepResult> steps;

private:
    RunStore& m_inner;
    fs::path m_path;
};

TEST(SqliteLocoLibraryTest, ARunIsKeptStepByStepAndReadBackWholeInANewLibrary) {
    test::TempDir dir;
    const fs::path path = dir.path() / "neu" / "quendar" / "quendar.sqlite";
    auto library = openOk(path);
    ASSERT_TRUE(library);
    EXPECT_EQ(rawInteger(path, "PRAGMA user_version"), kLibraryVersion);
    Loco loco;
    loco.address = 1234;
    loco.name = "Gläserner Zug";
    loco.scale = "H0";
    const std::int64_t locoId = library->addLoco(loco).value;

    LibraryRunStore store(*library, locoId, "z21:127.0.0.1:21105", [] { return 1'000; });
    CheckingStore checking(store, path);
    runOnLoop(shortRun(), checking);
    ASSERT_EQ(checking.steps.size(), 12u);

    library.reset();
    library = openOk(path);
    const auto runs = library->runsOf(locoId);
    ASSERT_TRUE(runs.ok());
    ASSERT_EQ(runs.value.size(), 1u);
    const RunSummary& summary = runs.value.front();
    EXPECT_EQ(summary.state, RunState::Completed);
    EXPECT_EQ(summary.endReason, EndReason::Completed);
    EXPECT_EQ(summary.stepsStored, 12);
    EXPECT_EQ(summary.station, "z21:127.0.0.1:21105");
    EXPECT_EQ(summary.settings.name, shortRun().name);
    EXPECT_EQ(summary.settings.steps, shortRun().steps);
    EXPECT_EQ(summary.settings.stepMode, StepMode::Steps28);
    EXPECT_EQ(summary.settings.address, 1234);

    const auto run = library->loadRun(summary.id);
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run.value.steps.size(), checking.steps.size());
    for (std::size_t i = 0; i < checking.steps.size(); ++i) {
        SCOPED_TRACE(i);
        expectSameStep(run.value.steps[i], checking.steps[i]);
    }
    EXPECT_GE(run.value.steps.front().passes.size(), 2u);
    EXPECT_TRUE(missingSteps(run.value).empty());
    EXPECT_EQ(library->loadRun(summary.id + 1).error, LibraryError::NotFound);
}

// Kills its own process with SIGKILL right after the library kept the `killAfter`th step.
class KillingStore final : public RunStore {
public:
    KillingStore(RunStore& inner, int killAfter) : m_inner(inner), m_left(killAfter) {}
    StoreResult runStarted(const RunSettings& settings, std::int64_t at) override {
        return m_inner.runStarted(settings, at);
    }
    StoreResult stepFinished(const StepResult& step) override {
        const StoreResult result = m_inner.stepFinished(step);
        if (--m_left == 0) {
            std::raise(SIGKILL);
        }
        return result;
    }
    void runEnded(const RunEnd& end) override { m_inner.runEnded(end); }

private:
    RunStore& m_inner;
    int m_left;
};

TEST(SqliteLocoLibraryTest, ARunKilledAfterFiveStepsKeepsThemAndCanBeContinued) {
    test::TempDir dir;
    const fs::path path = dir.path() / "quendar.sqlite";
    std::int64_t locoId = 0;
    {
        auto library = openOk(path);
        Loco loco;
        loco.name = "V 100";
        locoId = library->addLoco(loco).value;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OpenedLibrary opened = SqliteLocoLibrary::open(path);
        if (!opened.library) {
            _exit(3);
        }
        LibraryRunStore store(*opened.library, locoId, "dccex:COM7", [] { return 5'000; });
        KillingStore killing(store, 5);
        SimulatedLoop loop(LoopLayout{}, trueSpeed);
        ProfileRun run(shortRun(), loop, killing);
        if (!run.start(0)) {
            _exit(4);
        }
        while (!run.ended()) {
            loop.advance(loop.nowMs() + 1'000, run);
        }
        _exit(5); // not reached: the fifth step kills the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    auto library = openOk(path);
    ASSERT_TRUE(library);
    const auto runs = library->runsOf(locoId);
    ASSERT_EQ(runs.value.size(), 1u);
    EXPECT_EQ(runs.value.front().state, RunState::Running) << "no end: interrupted";
    EXPECT_EQ(runs.value.front().stepsStored, 5);
    const std::int64_t runId = runs.value.front().id;
    const std::vector<StepKey> missing = missingSteps(library->loadRun(runId).value);
    const std::vector<StepKey> expected = {
        {Travel::Forward, 12}, {Travel::Reverse, 2},  {Travel::Reverse, 4}, {Travel::Reverse, 6},
        {Travel::Reverse, 8},  {Travel::Reverse, 10}, {Travel::Reverse, 12}};
    ASSERT_EQ(missing, expected);

    // Continued with the run's own settings: the forward step that is left, then all of
    // reverse, into the same run.
    LibraryRunStore rest = LibraryRunStore::continuing(*library, runId, [] { return 9'000; });
    runOnLoop(shortRun(), rest, library->loadRun(runId).value.steps);
    ASSERT_EQ(rest.lastError(), LibraryError::None);
    const StoredRun done = library->loadRun(runId).value;
    EXPECT_EQ(done.summary.state, RunState::Completed);
    EXPECT_EQ(done.summary.stepsStored, 12);
    EXPECT_TRUE(missingSteps(done).empty());
}

// The first layout, as a file of that version has it.
constexpr const char* kVersionOneFile = R"sql(
CREATE TABLE locos (id INTEGER PRIMARY KEY, address INTEGER NOT NULL, name TEXT NOT NULL,
    scale TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '');
CREATE TABLE runs (id INTEGER PRIMARY KEY, loco_id INTEGER NOT NULL REFERENCES locos(id),
    started_at INTEGER NOT NULL, ended_at INTEGER, station TEXT NOT NULL, state TEXT NOT NULL,
    end_reason TEXT, end_message TEXT NOT NULL DEFAULT '', address INTEGER NOT NULL,
    name TEXT NOT NULL, step_mode INTEGER NOT NULL, steps TEXT NOT NULL,
    directions TEXT NOT NULL, settle_ms INTEGER NOT NULL, min_passes INTEGER NOT NULL,
    max_passes INTEGER NOT NULL, tolerance_percent REAL NOT NULL, stall_ms INTEGER NOT NULL);
CREATE INDEX runs_by_loco ON runs(loco_id, started_at);
CREATE TABLE steps (id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs(id),
    travel TEXT NOT NULL, step INTEGER NOT NULL, status TEXT NOT NULL,
    set_at_ms INTEGER NOT NULL, ended_at_ms INTEGER NOT NULL, mm_s REAL NOT NULL,
    kmh REAL NOT NULL, mph REAL NOT NULL, spread_percent REAL NOT NULL,
    counted INTEGER NOT NULL, rejected INTEGER NOT NULL);
CREATE UNIQUE INDEX steps_once ON steps(run_id, travel, step) WHERE status <> 'unfinished';
CREATE TABLE passes (id INTEGER PRIMARY KEY, step_id INTEGER NOT NULL REFERENCES steps(id),
    seq INTEGER NOT NULL, direction TEXT NOT NULL, begun_at_ms INTEGER NOT NULL,
    ended_at_ms INTEGER NOT NULL, mm_s REAL NOT NULL, kmh REAL NOT NULL, mph REAL NOT NULL,
    valid INTEGER NOT NULL, verdict TEXT NOT NULL);
CREATE INDEX passes_by_step ON passes(step_id, seq);
INSERT INTO locos VALUES (7, 3, 'Köf II', 'H0', 'läuft ruckelig');
INSERT INTO runs VALUES (11, 7, 1700000000000, 1700000600000, 'z21:192.168.0.111', 'stopped',
    'user-stop', 'Vom Benutzer angehalten', 3, 'Köf II', 28, '1,2', 'forward', 10000, 2, 5,
    2.0, 120000);
INSERT INTO steps VALUES (21, 11, 'forward', 1, 'ok', 0, 30000, 52.5, 16.44, 10.2, 0.8, 2, 1);
INSERT INTO passes VALUES (31, 21, 0, 'right-to-left', 12000, 13000, 52.4, 16.4, 10.2, 1,
    'counted');
INSERT INTO passes VALUES (32, 21, 1, 'left-to-right', 14000, 15000, 50.0, 15.6, 9.7, 1,
    'wrong-direction');
PRAGMA application_id = 1364083794;
PRAGMA user_version = 1;
)sql";

TEST(SqliteLocoLibraryTest, AVersionOneFileIsBroughtForwardWithEverythingInIt) {
    static_assert(kLibraryApplicationId == 1364083794);
    test::TempDir dir;
    const fs::path path = dir.path() / "quendar.sqlite";
    rawSql(path, kVersionOneFile);
    auto library = openOk(path);
    ASSERT_TRUE(library);
    EXPECT_EQ(rawInteger(path, "PRAGMA user_version"), kLibraryVersion);

    const auto locos = library->locos();
    ASSERT_EQ(locos.value.size(), 1u);
    EXPECT_EQ(locos.value.front().name, "Köf II");
    EXPECT_EQ(locos.value.front().notes, "läuft ruckelig");
    EXPECT_EQ(locos.value.front().decoderFamily, "");
    EXPECT_FALSE(locos.value.front().cv29.has_value()) << "never guessed";
    const auto run = library->loadRun(11);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.value.summary.state, RunState::Stopped);
    EXPECT_EQ(run.value.summary.endReason, EndReason::UserStop);
    EXPECT_EQ(run.value.summary.settings.name, "K\xF6"
                                               "f II");
    ASSERT_EQ(run.value.steps.size(), 1u);
    ASSERT_EQ(run.value.steps[0].passes.size(), 2u);
    EXPECT_EQ(run.value.steps[0].passes[1].verdict, PassVerdict::WrongDirection);
    EXPECT_EQ(missingSteps(run.value), (std::vector<StepKey>{{Travel::Forward, 2}}));

    // The new columns work.
    Loco loco = locos.value.front();
    loco.cv29 = 6;
    loco.decoderFamily = "nmra";
    EXPECT_EQ(library->updateLoco(loco), LibraryError::None);
    EXPECT_EQ(library->locos().value.front(), loco);
}

// The second layout: the first with the decoder's family and CV 29 on each locomotive.
const std::string kVersionTwoFile = std::string(kVersionOneFile) + R"sql(
ALTER TABLE locos ADD COLUMN decoder_family TEXT NOT NULL DEFAULT '';
ALTER TABLE locos ADD COLUMN cv29 INTEGER;
UPDATE locos SET decoder_family = 'scaled', cv29 = 6 WHERE id = 7;
PRAGMA user_version = 2;
)sql";

// A matching with a round 0 (no writes) and a round 1 measured by run `runId`.
std::vector<MatchRoundRecord> twoRounds(std::int64_t runId) {
    MatchRoundRecord first;
    first.number = 0;
    first.atMs = 1'000;
    first.runId = runId;
    first.distances = {{Travel::Forward, 1, 20.0, 0.0, 1.0, "stands"},
                       {Travel::Reverse, 28, 120.0, 131.5, 3.6, ""}};
    first.worst = 3.19;
    MatchRoundRecord second;
    second.number = 1;
    second.atMs = 2'000;
    second.written = {{2, 17}, {6, 90}, {5, 201}, {29, 6}};
    second.distances = {{Travel::Forward, 14, 70.0, 70.4, 2.1, ""}};
    second.worst = 0.19;
    return {first, second};
}

TEST(SqliteLocoLibraryTest, AVersionTwoFileGainsMatchingAndKeepsEverything) {
    test::TempDir dir;
    const fs::path path = dir.path() / "quendar.sqlite";
    rawSql(path, kVersionTwoFile);
    auto library = openOk(path);
    ASSERT_TRUE(library);
    EXPECT_EQ(rawInteger(path, "PRAGMA user_version"), kLibraryVersion);

    const auto locos = library->locos();
    ASSERT_EQ(locos.value.size(), 1u);
    EXPECT_EQ(locos.value.front().name, "Köf II");
    EXPECT_EQ(locos.value.front().decoderFamily, "scaled");
    EXPECT_EQ(locos.value.front().cv29, 6);
    const auto run = library->loadRun(11);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.value.summary.endReason, EndReason::UserStop);
    ASSERT_EQ(run.value.steps.size(), 1u);
    EXPECT_EQ(run.value.steps[0].kmh, 16.44);
    ASSERT_EQ(run.value.steps[0].passes.size(), 2u);
    EXPECT_EQ(run.value.steps[0].passes[0].reading.begunAtMs, 12000);

    // The new tables work on the old locomotive and run.
    EXPECT_TRUE(library->knownCvs(7).value.empty());
    const auto matching = library->beginMatching({7, 5'000, "line:20-120", "table", "scaled"});
    ASSERT_TRUE(matching.ok());
    for (const MatchRoundRecord& round : twoRounds(11)) {
        EXPECT_EQ(library->addMatchRound(matching.value, round), LibraryError::None);
    }
    EXPECT_EQ(library->matchingsOf(7).value.size(), 1u);
}

TEST(SqliteLocoLibraryTest, MatchingsAndDecoderValuesAreReadBackAsKept) {
    test::TempDir dir;
    const fs::path path = dir.path() / "quendar.sqlite";
    auto library = openOk(path);
    ASSERT_TRUE(library);
    Loco loco;
    loco.name = "V 100";
    const std::int64_t locoId = library->addLoco(loco).value;
    const std::int64_t runId = library->beginRun({locoId, 500, shortRun(), "dccex:COM3"}).value;
    ASSERT_EQ(library->addKnownCvs(locoId, 900, CvSource::Given, {{29, 6}, {2, 4}}, std::nullopt),
              LibraryError::None);
    const NewMatching wanted{locoId, 1'000, "loco:Köf II", "three-point", "nmra"};
    const std::int64_t matchingId = library->beginMatching(wanted).value;
    ASSERT_EQ(library->addKnownCvs(locoId, 1'500, CvSource::Written, {{2, 17}}, matchingId),
              LibraryError::None);
    const std::vector<MatchRoundRecord> rounds = twoRounds(runId);
    // Kept out of order; read back by number.
    ASSERT_EQ(library->addMatchRound(matchingId, rounds[1]), LibraryError::None);
    ASSERT_EQ(library->addMatchRound(matchingId, rounds[0]), LibraryError::None);

    library.reset();
    library = openOk(path);
    const auto matchings = library->matchingsOf(locoId);
    ASSERT_TRUE(matchings.ok());
    ASSERT_EQ(matchings.value.size(), 1u);
    EXPECT_EQ(matchings.value[0].id, matchingId);
    EXPECT_EQ(matchings.value[0].matching.target, wanted.target);
    EXPECT_EQ(matchings.value[0].matching.method, wanted.method);
    EXPECT_EQ(matchings.value[0].matching.family, wanted.family);
    EXPECT_EQ(matchings.value[0].matching.startedAtMs, wanted.startedAtMs);
    EXPECT_EQ(matchings.value[0].rounds, rounds);

    const std::vector<KnownCv> known = {
        {locoId, 900, 29, 6, CvSource::Given, std::nullopt},
        {locoId, 900, 2, 4, CvSource::Given, std::nullopt},
        {locoId, 1'500, 2, 17, CvSource::Written, matchingId},
    };
    EXPECT_EQ(library->knownCvs(locoId).value, known);

    // Refused, changing nothing: a round twice, a round of a run that does not exist, and values
    // or matchings of a locomotive or matching that does not exist.
    EXPECT_EQ(library->addMatchRound(matchingId, rounds[0]), LibraryError::InvalidRecord);
    MatchRoundRecord strayRun = rounds[1];
    strayRun.number = 2;
    strayRun.runId = runId + 100;
    EXPECT_EQ(library->addMatchRound(matchingId, strayRun), LibraryError::InvalidRecord);
    EXPECT_EQ(library->addMatchRound(matchingId + 100, rounds[0]), LibraryError::NotFound);
    EXPECT_EQ(library->addKnownCvs(locoId + 100, 0, CvSource::Given, {{2, 1}}, std::nullopt),
              LibraryError::NotFound);
    EXPECT_EQ(library->addKnownCvs(locoId, 0, CvSource::Written, {{2, 1}}, matchingId + 100),
              LibraryError::InvalidRecord);
    EXPECT_EQ(library->beginMatching({locoId + 100, 0, "", "", ""}).error, LibraryError::NotFound);
    EXPECT_EQ(library->matchingsOf(locoId).value[0].rounds, rounds);
    EXPECT_EQ(library->knownCvs(locoId).value, known);
}

TEST(SqliteLocoLibraryTest, QuotesAndUmlautsAreKeptAsTyped) {
    test::TempDir dir;
    const fs::path path = dir.path() / "quendar.sqlite";
    auto library = openOk(path);
    Loco loco;
    loco.address = 9999;
    loco.name = "Köf \"Kleine\" O'Brien'); DROP TABLE locos; --";
    loco.scale = "H0e";
    loco.notes = "Größe: 1:87 — \"Öl\" nachfüllen; ' \\ %";
    loco.cv29 = 0;
    loco.id = library->addLoco(loco).value;
    ASSERT_NE(loco.id, 0);
    Loco other;
    other.name = "Ärger";
    other.id = library->addLoco(other).value;
    const auto locos = library->locos();
    ASSERT_EQ(locos.value.size(), 2u);
    EXPECT_EQ(locos.value[0], loco);
    EXPECT_EQ(locos.value[1], other);

    NewRun run;
    run.locoId = loco.id;
    run.station = "dccex:\"Keller\"'s Zentrale";
    run.settings.name = "K\xF6"
                        "f \"'";
    const std::int64_t runId = library->beginRun(run).value;
    const auto stored = library->loadRun(runId);
    EXPECT_EQ(stored.value.summary.station, run.station);
    EXPECT_EQ(stored.value.summary.settings.name, run.settings.name);
}

TEST(SqliteLocoLibraryTest, AStepIsKeptOncePerRunAndDirection) {
    test::TempDir dir;
    auto library = openOk(dir.path() / "quendar.sqlite");
    NewRun run;
    run.locoId = library->addLoco(Loco{}).value;
    const std::int64_t runId = library->beginRun(run).value;
    StepResult step;
    step.step = 3;
    step.status = StepStatus::Ok;
    step.passes.resize(2);
    EXPECT_EQ(library->addStep(runId, step), LibraryError::None);
    EXPECT_EQ(library->addStep(runId, step), LibraryError::InvalidRecord);
    EXPECT_EQ(library->addStep(runId + 1, step), LibraryError::NotFound);
    step.status = StepStatus::Unfinished;
    step.step = 4;
    EXPECT_EQ(library->addStep(runId, step), LibraryError::InvalidRecord);
    EXPECT_EQ(library->loadRun(runId).value.steps.size(), 1u);
    EXPECT_EQ(library->loadRun(runId).value.steps[0].passes.size(), 2u) << "nothing half kept";
    run.locoId += 100;
    EXPECT_EQ(library->beginRun(run).error, LibraryError::NotFound);
}

TEST(SqliteLocoLibraryTest, AStoppedRunKeepsItsReasonAndUnfinishedStepUntilItIsContinued) {
    test::TempDir dir;
    auto library = openOk(dir.path() / "quendar.sqlite");
    NewRun run;
    run.locoId = library->addLoco(Loco{}).value;
    run.settings.stepMode = StepMode::Steps28;
    run.settings.steps = {1, 2};
    run.settings.directions = RunDirections::Forward;
    const std::int64_t runId = library->beginRun(run).value;
    StepResult first;
    first.step = 1;
    first.status = StepStatus::Ok;
    ASSERT_EQ(library->addStep(runId, first), LibraryError::None);
    RunEnd end;
    end.reason = EndReason::ShortCircuit;
    end.unfinished = StepResult{};
    end.unfinished->step = 2;
    end.unfinished->passes.resize(1);
    end.unfinished->passes[0].verdict = PassVerdict::Settling;
    ASSERT_EQ(library->endRun(runId, end, 77'000), LibraryError::None);

    const StoredRun stopped = library->loadRun(runId).value;
    EXPECT_EQ(stopped.summary.state, RunState::Stopped);
    EXPECT_EQ(stopped.summary.endReason, EndReason::ShortCircuit);
    EXPECT_EQ(stopped.summary.endedAtMs, 77'000);
    EXPECT_EQ(stopped.summary.endMessage, cp1252ToUtf8(endText(end)));
    EXPECT_EQ(stopped.summary.stepsStored, 1);
    ASSERT_EQ(stopped.steps.size(), 2u);
    EXPECT_EQ(stopped.steps[1].status, StepStatus::Unfinished);
    EXPECT_EQ(stopped.steps[1].passes, end.unfinished->passes);
    EXPECT_EQ(missingSteps(stopped), (std::vector<StepKey>{{Travel::Forward, 2}}));
    EXPECT_EQ(library->addStep(runId, first), LibraryError::InvalidRecord) << "ended";

    ASSERT_EQ(library->reopenRun(runId), LibraryError::None);
    const StoredRun reopened = library->loadRun(runId).value;
    EXPECT_EQ(reopened.summary.state, RunState::Running);
    EXPECT_FALSE(reopened.summary.endReason.has_value());
    EXPECT_FALSE(reopened.summary.endedAtMs.has_value());
    ASSERT_EQ(reopened.steps.size(), 1u);
    EXPECT_EQ(reopened.steps[0].step, 1);
    EXPECT_EQ(library->reopenRun(runId + 1), LibraryError::NotFound);
}

// ---- Files the library must refuse and leave as they are.

// A library with some locomotives in it, closed again (filled in one transaction, for speed).
void makeLibrary(const fs::path& path) {
    ASSERT_TRUE(openOk(path));
    std::string sql = "BEGIN;";
    for (int i = 1; i <= 300; ++i) {
        sql += "INSERT INTO locos (address, name, notes) VALUES (" + std::to_string(i) + ", 'Lok " +
               std::to_string(i) + "', '" + std::string(100, 'x') + "');";
    }
    rawSql(path, sql + "COMMIT;");
}

// Runs `attempt` in a child process, the way another user would; gives what it returned.
template <class F> int inChild(F attempt) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(attempt());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SqliteLocoLibraryRefusalTest, EachFileItCannotVouchForIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path&);
        LibraryError expected;
    };
    const std::vector<Case> cases = {
        {"a text file",
         [](const fs::path& path) {
             std::string text;
             for (int i = 0; i < 100; ++i) {
                 text += "Das ist keine Datenbank, sondern eine Liste.\n";
             }
             writeBytes(path, text);
         },
         LibraryError::NotADatabase},
        {"another program's database",
         [](const fs::path& path) {
             rawSql(path, "CREATE TABLE kunden (name TEXT); INSERT INTO kunden VALUES ('x');");
         },
         LibraryError::NotADatabase},
        {"a damaged library",
         [](const fs::path& path) {
             makeLibrary(path);
             std::string bytes = bytesOf(path);
             ASSERT_GT(bytes.size(), 6u * 4096u);
             // Page 3 onwards partly overwritten, as a failing disk might leave it.
             for (std::size_t i = 2 * 4096; i < 2 * 4096 + 3000; ++i) {
                 bytes[i] = static_cast<char>(0xA5);
             }
             writeBytes(path, bytes);
         },
         LibraryError::Damaged},
        {"a library from a newer version",
         [](const fs::path& path) {
             makeLibrary(path);
             rawSql(path, "PRAGMA user_version = " + std::to_string(kLibraryVersion + 1));
         },
         LibraryError::NewerVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path path = dir.path() / "quendar.sqlite";
        c.prepare(path);
        const std::string before = bytesOf(path);
        const OpenedLibrary opened = SqliteLocoLibrary::open(path);
        EXPECT_EQ(opened.error, c.expected) << libraryErrorText(opened.error);
        EXPECT_FALSE(opened.library);
        EXPECT_EQ(bytesOf(path), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "no journal or other file left beside it";
    }
}

TEST(SqliteLocoLibraryRefusalTest, ALibraryAnotherProgramHoldsIsLockedAndLeftAsItWas) {
    test::TempDir dir;
    const fs::path path = dir.path() / "quendar.sqlite";
    makeLibrary(path);
    const std::string before = bytesOf(path);
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Another program in the middle of writing: it holds the write lock.
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const char answer = rc == SQLITE_OK ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        char ignored = 0;
        close(release[1]);
        (void)!read(release[0], &ignored, 1); // until the test closes its end
        sqlite3_close(db);
        _exit(0);
    }
    close(release[0]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    const OpenedLibrary opened = SqliteLocoLibrary::open(path, LibraryOpenOptions{200});
    EXPECT_EQ(opened.error, LibraryError::Locked);
    EXPECT_FALSE(opened.library);
    close(release[1]);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(bytesOf(path), before);
    // Once the other program is done, the library opens.
    EXPECT_TRUE(SqliteLocoLibrary::open(path).library);
}

TEST(SqliteLocoLibraryRefusalTest, AWriteProtectedLibraryIsRefusedAndLeftAsItWas) {
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "an older file, not brought forward" : "a current file");
        test::TempDir dir;
        const fs::path path = dir.path() / "quendar.sqlite";
        if (older) {
            rawSql(path, kVersionTwoFile);
        } else {
            makeLibrary(path);
        }
        const std::string before = bytesOf(path);
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        // The superuser may write to any file, so the attempt is made as an ordinary user then.
        const int result = inChild([&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
                return 100;
            }
            return static_cast<int>(SqliteLocoLibrary::open(path).error);
        });
        EXPECT_EQ(result, static_cast<int>(LibraryError::ReadOnly));
        EXPECT_EQ(bytesOf(path), before);
    }
}

TEST(SqliteLocoLibraryRefusalTest, AFolderThatCannotBeMadeGivesCannotOpen) {
    test::TempDir dir;
    const fs::path blocker = dir.path() / "quendar";
    writeBytes(blocker, "eine Datei, wo der Ordner hin soll");
    const OpenedLibrary opened = SqliteLocoLibrary::open(blocker / "quendar.sqlite");
    EXPECT_EQ(opened.error, LibraryError::CannotOpen);
    EXPECT_EQ(bytesOf(blocker), "eine Datei, wo der Ordner hin soll");
}

TEST(LibraryPathTest, TheDataFolderFollowsTheFreedesktopRule) {
    EXPECT_EQ(dataFolderLibraryFile("/daten", "/home/anna"),
              fs::path("/daten/quendar/quendar.sqlite"));
    EXPECT_EQ(dataFolderLibraryFile("daten", "/home/anna"),
              fs::path("/home/anna/.local/share/quendar/quendar.sqlite"));
    EXPECT_EQ(dataFolderLibraryFile("", "/home/anna"),
              fs::path("/home/anna/.local/share/quendar/quendar.sqlite"));
    EXPECT_EQ(dataFolderLibraryFile("", ""), fs::path());
}

} // namespace
} // namespace quendar::profile
