#include "profile/sqlite_loco_library.h"

#include "core/text.h"

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quendar::profile {
namespace fs = std::filesystem;
using namespace quendar::profiling;

namespace {

// ---- The layout, one step per version. Step i brings a file from version i to i + 1; a new
// file runs through all of them, so every step is exercised by every new library.

// Version 1: locomotives, runs with their settings, steps, passes.
constexpr const char* kLayout1 = R"sql(
CREATE TABLE locos (
    id INTEGER PRIMARY KEY,
    address INTEGER NOT NULL,
    name TEXT NOT NULL,
    scale TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT ''
);
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    loco_id INTEGER NOT NULL REFERENCES locos(id),
    started_at INTEGER NOT NULL,
    ended_at INTEGER,
    station TEXT NOT NULL,
    state TEXT NOT NULL,
    end_reason TEXT,
    end_message TEXT NOT NULL DEFAULT '',
    address INTEGER NOT NULL,
    name TEXT NOT NULL,
    step_mode INTEGER NOT NULL,
    steps TEXT NOT NULL,
    directions TEXT NOT NULL,
    settle_ms INTEGER NOT NULL,
    min_passes INTEGER NOT NULL,
    max_passes INTEGER NOT NULL,
    tolerance_percent REAL NOT NULL,
    stall_ms INTEGER NOT NULL
);
CREATE INDEX runs_by_loco ON runs(loco_id, started_at);
CREATE TABLE steps (
    id INTEGER PRIMARY KEY,
    run_id INTEGER NOT NULL REFERENCES runs(id),
    travel TEXT NOT NULL,
    step INTEGER NOT NULL,
    status TEXT NOT NULL,
    set_at_ms INTEGER NOT NULL,
    ended_at_ms INTEGER NOT NULL,
    mm_s REAL NOT NULL,
    kmh REAL NOT NULL,
    mph REAL NOT NULL,
    spread_percent REAL NOT NULL,
    counted INTEGER NOT NULL,
    rejected INTEGER NOT NULL
);
CREATE UNIQUE INDEX steps_once ON steps(run_id, travel, step) WHERE status <> 'unfinished';
CREATE TABLE passes (
    id INTEGER PRIMARY KEY,
    step_id INTEGER NOT NULL REFERENCES steps(id),
    seq INTEGER NOT NULL,
    direction TEXT NOT NULL,
    begun_at_ms INTEGER NOT NULL,
    ended_at_ms INTEGER NOT NULL,
    mm_s REAL NOT NULL,
    kmh REAL NOT NULL,
    mph REAL NOT NULL,
    valid INTEGER NOT NULL,
    verdict TEXT NOT NULL
);
CREATE INDEX passes_by_step ON passes(step_id, seq);
)sql";

// Version 2: what speed matching needs to know of a decoder. CV 29 stays NULL until known, as
// its bits are never guessed. Speed matching's own records come with version 3.
constexpr const char* kLayout2 = R"sql(
ALTER TABLE locos ADD COLUMN decoder_family TEXT NOT NULL DEFAULT '';
ALTER TABLE locos ADD COLUMN cv29 INTEGER;
)sql";

// Version 3: speed matching's records. Every value a decoder is known to hold, with the date it
// was learnt (given by the user or written on the main, which cannot be read back), so the set
// before a matching can be written again; each matching and its rounds with the values written,
// the run that measured the round, and each checking step's distance to the target.
constexpr const char* kLayout3 = R"sql(
CREATE TABLE matchings (
    id INTEGER PRIMARY KEY,
    loco_id INTEGER NOT NULL REFERENCES locos(id),
    started_at INTEGER NOT NULL,
    target TEXT NOT NULL,
    method TEXT NOT NULL,
    family TEXT NOT NULL
);
CREATE INDEX matchings_by_loco ON matchings(loco_id, started_at);
CREATE TABLE known_cvs (
    id INTEGER PRIMARY KEY,
    loco_id INTEGER NOT NULL REFERENCES locos(id),
    at_ms INTEGER NOT NULL,
    cv INTEGER NOT NULL,
    value INTEGER NOT NULL,
    source TEXT NOT NULL,
    matching_id INTEGER REFERENCES matchings(id)
);
CREATE INDEX known_cvs_by_loco ON known_cvs(loco_id, id);
CREATE TABLE match_rounds (
    id INTEGER PRIMARY KEY,
    matching_id INTEGER NOT NULL REFERENCES matchings(id),
    number INTEGER NOT NULL,
    at_ms INTEGER NOT NULL,
    run_id INTEGER REFERENCES runs(id),
    worst REAL NOT NULL
);
CREATE UNIQUE INDEX match_rounds_once ON match_rounds(matching_id, number);
CREATE TABLE match_writes (
    round_id INTEGER NOT NULL REFERENCES match_rounds(id),
    seq INTEGER NOT NULL,
    cv INTEGER NOT NULL,
    value INTEGER NOT NULL
);
CREATE INDEX match_writes_by_round ON match_writes(round_id, seq);
CREATE TABLE match_distances (
    round_id INTEGER NOT NULL REFERENCES match_rounds(id),
    seq INTEGER NOT NULL,
    travel TEXT NOT NULL,
    step INTEGER NOT NULL,
    target_kmh REAL NOT NULL,
    measured_kmh REAL NOT NULL,
    allowed_kmh REAL NOT NULL,
    reason TEXT NOT NULL
);
CREATE INDEX match_distances_by_round ON match_distances(round_id, seq);
)sql";

constexpr const char* kLayoutSteps[] = {kLayout1, kLayout2, kLayout3};
static_assert(std::size(kLayoutSteps) == kLibraryVersion);

// ---- Enumerations are kept as words, so the file does not depend on the order of an enum.

template <class E> struct Word {
    E value;
    const char* text;
};

constexpr Word<Travel> kTravels[] = {{Travel::Forward, "forward"}, {Travel::Reverse, "reverse"}};
constexpr Word<RunDirections> kDirections[] = {{RunDirections::Both, "both"},
                                               {RunDirections::Forward, "forward"},
                                               {RunDirections::Reverse, "reverse"}};
constexpr Word<StepStatus> kStatuses[] = {{StepStatus::Ok, "ok"},
                                          {StepStatus::Stalled, "stalled"},
                                          {StepStatus::Unfinished, "unfinished"}};
constexpr Word<PassDirection> kPassDirections[] = {{PassDirection::LeftToRight, "left-to-right"},
                                                   {PassDirection::RightToLeft, "right-to-left"}};
constexpr Word<PassVerdict> kVerdicts[] = {{PassVerdict::Counted, "counted"},
                                           {PassVerdict::Settling, "settling"},
                                           {PassVerdict::WrongDirection, "wrong-direction"},
                                           {PassVerdict::Outlier, "outlier"},
                                           {PassVerdict::Invalid, "invalid"}};
constexpr Word<CvSource> kSources[] = {{CvSource::Given, "given"}, {CvSource::Written, "written"}};
constexpr Word<RunState> kStates[] = {{RunState::Running, "running"},
                                      {RunState::Completed, "completed"},
                                      {RunState::Stopped, "stopped"}};
constexpr Word<EndReason> kReasons[] = {
    {EndReason::Completed, "completed"},
    {EndReason::UserStop, "user-stop"},
    {EndReason::WindowClosed, "window-closed"},
    {EndReason::Signal, "signal"},
    {EndReason::DeviceLost, "device-lost"},
    {EndReason::DeviceSilent, "device-silent"},
    {EndReason::StationSilent, "station-silent"},
    {EndReason::ShortCircuit, "short-circuit"},
    {EndReason::StationEmergencyStop, "station-emergency-stop"},
    {EndReason::TrackPowerOff, "track-power-off"},
    {EndReason::LocoStopped, "loco-stopped"},
    {EndReason::NoCountablePass, "no-countable-pass"},
    {EndReason::Error, "error"},
};

template <class E, std::size_t N> std::string wordOf(const Word<E> (&words)[N], E value) {
    for (const auto& word : words) {
        if (word.value == value) {
            return word.text;
        }
    }
    return {};
}

template <class E, std::size_t N>
std::optional<E> valueOf(const Word<E> (&words)[N], std::string_view text) {
    for (const auto& word : words) {
        if (text == word.text) {
            return word.value;
        }
    }
    return std::nullopt;
}

// ---- SQLite calls.

LibraryError fromCode(int rc) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return LibraryError::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return LibraryError::Locked;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return LibraryError::ReadOnly;
    case SQLITE_NOTADB:
        return LibraryError::NotADatabase;
    case SQLITE_CORRUPT:
        return LibraryError::Damaged;
    case SQLITE_CANTOPEN:
        return LibraryError::CannotOpen;
    case SQLITE_CONSTRAINT:
        return LibraryError::InvalidRecord;
    default:
        return LibraryError::Failed;
    }
}

/// One prepared statement; values are always bound, never written into the SQL.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        return check(m_rc == SQLITE_OK ? sqlite3_bind_int64(m_statement, index, value) : m_rc);
    }
    Statement& bind(int index, int value) { return bind(index, std::int64_t{value}); }
    Statement& bind(int index, double value) {
        return check(m_rc == SQLITE_OK ? sqlite3_bind_double(m_statement, index, value) : m_rc);
    }
    Statement& bind(int index, const std::string& text) {
        return check(m_rc == SQLITE_OK
                         ? sqlite3_bind_text(m_statement, index, text.data(),
                                             static_cast<int>(text.size()), SQLITE_TRANSIENT)
                         : m_rc);
    }
    Statement& bind(int index, const std::optional<int>& value) {
        if (value) {
            return bind(index, *value);
        }
        return check(m_rc == SQLITE_OK ? sqlite3_bind_null(m_statement, index) : m_rc);
    }
    Statement& bind(int index, const std::optional<std::int64_t>& value) {
        if (value) {
            return bind(index, *value);
        }
        return check(m_rc == SQLITE_OK ? sqlite3_bind_null(m_statement, index) : m_rc);
    }

    /// SQLITE_ROW, SQLITE_DONE, or the error.
    int step() {
        if (m_rc != SQLITE_OK) {
            return m_rc;
        }
        return sqlite3_step(m_statement);
    }
    /// Runs a statement that gives no rows.
    LibraryError run() {
        const int rc = step();
        return rc == SQLITE_DONE ? LibraryError::None : fromCode(rc);
    }

    std::int64_t integer(int column) { return sqlite3_column_int64(m_statement, column); }
    double real(int column) { return sqlite3_column_double(m_statement, column); }
    bool isNull(int column) { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    std::string text(int column) {
        const auto* bytes = sqlite3_column_text(m_statement, column);
        return bytes ? std::string(
                           reinterpret_cast<const char*>(bytes),
                           static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                     : std::string();
    }
    std::int64_t lastId() const { return sqlite3_last_insert_rowid(m_db); }
    int changes() const { return sqlite3_changes(m_db); }

private:
    Statement& check(int rc) {
        m_rc = rc;
        return *this;
    }

    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    int m_rc = SQLITE_OK;
};

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

/// Runs `work` in one transaction: kept whole when it gives None, else rolled back. Changes take
/// the write lock at the start, so two writers never deadlock half-way.
LibraryError transaction(sqlite3* db, bool writes, const std::function<LibraryError()>& work) {
    int rc = exec(db, writes ? "BEGIN IMMEDIATE" : "BEGIN");
    if (rc != SQLITE_OK) {
        return fromCode(rc);
    }
    LibraryError error = work();
    if (error == LibraryError::None) {
        rc = exec(db, "COMMIT");
        error = fromCode(rc);
    }
    if (error != LibraryError::None) {
        exec(db, "ROLLBACK");
    }
    return error;
}

/// One integer from a query without parameters, or the error.
Fetched<std::int64_t> single(sqlite3* db, const char* sql) {
    Statement query(db, sql);
    const int rc = query.step();
    if (rc != SQLITE_ROW) {
        return {rc == SQLITE_DONE ? LibraryError::Failed : fromCode(rc), 0};
    }
    return {LibraryError::None, query.integer(0)};
}

/// None when the query for `id` finds a row, NotFound when it finds none, else the error.
LibraryError findRow(sqlite3* db, const char* sql, std::int64_t id) {
    Statement query(db, sql);
    query.bind(1, id);
    const int rc = query.step();
    return rc == SQLITE_ROW    ? LibraryError::None
           : rc == SQLITE_DONE ? LibraryError::NotFound
                               : fromCode(rc);
}

std::string joinSteps(const std::vector<int>& steps) {
    std::string text;
    for (const int step : steps) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(step);
    }
    return text;
}

LibraryError insertStep(sqlite3* db, std::int64_t runId, const StepResult& step,
                        StepStatus status) {
    Statement insert(db, "INSERT INTO steps (run_id, travel, step, status, set_at_ms, ended_at_ms, "
                         "mm_s, kmh, mph, spread_percent, counted, rejected) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, runId)
        .bind(2, wordOf(kTravels, step.travel))
        .bind(3, step.step)
        .bind(4, wordOf(kStatuses, status))
        .bind(5, step.setAtMs)
        .bind(6, step.endedAtMs)
        .bind(7, step.mmPerS)
        .bind(8, step.kmh)
        .bind(9, step.mph)
        .bind(10, step.spreadPercent)
        .bind(11, step.counted)
        .bind(12, step.rejected);
    if (const LibraryError error = insert.run(); error != LibraryError::None) {
        return error;
    }
    const std::int64_t stepId = insert.lastId();
    int seq = 0;
    for (const RecordedPass& pass : step.passes) {
        Statement row(db, "INSERT INTO passes (step_id, seq, direction, begun_at_ms, ended_at_ms, "
                          "mm_s, kmh, mph, valid, verdict) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        row.bind(1, stepId)
            .bind(2, seq++)
            .bind(3, wordOf(kPassDirections, pass.reading.direction))
            .bind(4, pass.reading.begunAtMs)
            .bind(5, pass.reading.endedAtMs)
            .bind(6, pass.reading.mmPerS)
            .bind(7, pass.reading.kmh)
            .bind(8, pass.reading.mph)
            .bind(9, pass.reading.valid ? 1 : 0)
            .bind(10, wordOf(kVerdicts, pass.verdict));
        if (const LibraryError error = row.run(); error != LibraryError::None) {
            return error;
        }
    }
    return LibraryError::None;
}

constexpr const char* kSummaryColumns =
    "SELECT r.id, r.loco_id, r.started_at, r.ended_at, r.station, r.state, r.end_reason, "
    "r.end_message, r.address, r.name, r.step_mode, r.steps, r.directions, r.settle_ms, "
    "r.min_passes, r.max_passes, r.tolerance_percent, r.stall_ms, "
    "(SELECT count(*) FROM steps s WHERE s.run_id = r.id AND s.status <> 'unfinished') "
    "FROM runs r ";

/// The summary in the current row of a query over kSummaryColumns; none if a value is not one
/// this program writes.
std::optional<RunSummary> readSummary(Statement& row) {
    RunSummary run;
    run.id = row.integer(0);
    run.locoId = row.integer(1);
    run.startedAtMs = row.integer(2);
    if (!row.isNull(3)) {
        run.endedAtMs = row.integer(3);
    }
    run.station = row.text(4);
    const auto state = valueOf(kStates, row.text(5));
    if (!state) {
        return std::nullopt;
    }
    run.state = *state;
    if (!row.isNull(6)) {
        run.endReason = valueOf(kReasons, row.text(6));
        if (!run.endReason) {
            return std::nullopt;
        }
    }
    run.endMessage = row.text(7);
    RunSettings& settings = run.settings;
    settings.address = static_cast<int>(row.integer(8));
    settings.name = utf8ToCp1252(row.text(9));
    const std::int64_t mode = row.integer(10);
    if (mode != 28 && mode != 128) {
        return std::nullopt;
    }
    settings.stepMode = mode == 28 ? StepMode::Steps28 : StepMode::Steps128;
    if (const std::string steps = row.text(11); !steps.empty()) {
        StepList list = parseStepList(steps, settings.stepMode);
        if (list.error != StepListError::None) {
            return std::nullopt;
        }
        settings.steps = std::move(list.steps);
    }
    const auto directions = valueOf(kDirections, row.text(12));
    if (!directions) {
        return std::nullopt;
    }
    settings.directions = *directions;
    settings.settleMs = row.integer(13);
    settings.minPasses = static_cast<int>(row.integer(14));
    settings.maxPasses = static_cast<int>(row.integer(15));
    settings.tolerancePercent = row.real(16);
    settings.stallMs = row.integer(17);
    run.stepsStored = static_cast<int>(row.integer(18));
    return run;
}

LibraryError migrate(sqlite3* db, std::int64_t from) {
    for (std::int64_t version = from; version < kLibraryVersion; ++version) {
        const LibraryError error = transaction(db, true, [&] {
            int rc = exec(db, kLayoutSteps[version]);
            if (rc == SQLITE_OK && version == 0) {
                rc = exec(
                    db,
                    ("PRAGMA application_id = " + std::to_string(kLibraryApplicationId)).c_str());
            }
            if (rc == SQLITE_OK) {
                rc = exec(db, ("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
            }
            return fromCode(rc);
        });
        if (error != LibraryError::None) {
            return error;
        }
    }
    return LibraryError::None;
}

} // namespace

OpenedLibrary SqliteLocoLibrary::open(const fs::path& path, LibraryOpenOptions options) {
    std::error_code ignored;
    int flags = SQLITE_OPEN_READWRITE;
    if (!fs::exists(path, ignored)) {
        fs::create_directories(path.parent_path(), ignored);
        flags |= SQLITE_OPEN_CREATE;
    }
    sqlite3* db = nullptr;
    const std::u8string name = path.u8string();
    const int opened =
        sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, nullptr);
    const auto refuse = [&](LibraryError error) {
        sqlite3_close_v2(db);
        return OpenedLibrary{nullptr, error};
    };
    if (opened != SQLITE_OK) {
        return refuse(opened == SQLITE_CANTOPEN ? LibraryError::CannotOpen : fromCode(opened));
    }
    sqlite3_busy_timeout(db, options.busyTimeoutMs);
    // SQLite quietly opens a write-protected file for reading only; this program only keeps a
    // library it can write to, so a run never learns at its first step that nothing is kept.
    if (sqlite3_db_readonly(db, "main") == 1) {
        return refuse(LibraryError::ReadOnly);
    }

    // Only reads until the file has shown that it is ours, whole, and not from the future.
    const Fetched<std::int64_t> applicationId = single(db, "PRAGMA application_id");
    if (!applicationId.ok()) {
        return refuse(applicationId.error);
    }
    const Fetched<std::int64_t> version = single(db, "PRAGMA user_version");
    const Fetched<std::int64_t> objects = single(db, "SELECT count(*) FROM sqlite_master");
    if (!version.ok() || !objects.ok()) {
        return refuse(!version.ok() ? version.error : objects.error);
    }
    const bool empty = applicationId.value == 0 && version.value == 0 && objects.value == 0;
    if (applicationId.value != kLibraryApplicationId && !empty) {
        return refuse(LibraryError::NotADatabase);
    }
    if (version.value > kLibraryVersion) {
        return refuse(LibraryError::NewerVersion);
    }
    {
        Statement check(db, "PRAGMA quick_check");
        const int rc = check.step();
        if (rc != SQLITE_ROW) {
            return refuse(rc == SQLITE_DONE ? LibraryError::Damaged : fromCode(rc));
        }
        if (check.text(0) != "ok") {
            return refuse(LibraryError::Damaged);
        }
    }

    // FULL: a commit is on the disk before the run goes on, so a power cut keeps every step; in
    // the rollback journal a lesser setting could even lose the file's consistency. It costs a
    // few syncs per step, and a step takes ten seconds or more. The journal stays the rollback
    // journal, not WAL: the whole library is then always the one file (a copy made for a backup
    // has every step in it), it works on network folders where WAL's shared memory does not,
    // and with one writer and rare writes WAL's speed and concurrent readers gain nothing.
    if (exec(db, "PRAGMA synchronous = FULL") != SQLITE_OK ||
        exec(db, "PRAGMA foreign_keys = ON") != SQLITE_OK) {
        return refuse(LibraryError::Failed);
    }
    // Take the write lock once and give it back, writing nothing: a library that another program
    // holds, or that cannot be written after all, is refused now rather than at the first step.
    if (const int rc = exec(db, "BEGIN IMMEDIATE"); rc != SQLITE_OK) {
        return refuse(fromCode(rc));
    }
    exec(db, "ROLLBACK");
    if (const LibraryError error = migrate(db, version.value); error != LibraryError::None) {
        return refuse(error);
    }
    return OpenedLibrary{std::unique_ptr<SqliteLocoLibrary>(new SqliteLocoLibrary(db, path)),
                         LibraryError::None};
}

SqliteLocoLibrary::~SqliteLocoLibrary() {
    sqlite3_close_v2(m_db);
}

Fetched<std::int64_t> SqliteLocoLibrary::addLoco(const Loco& loco) {
    std::int64_t id = 0;
    const LibraryError error = transaction(m_db, true, [&] {
        Statement insert(m_db, "INSERT INTO locos (address, name, scale, notes, decoder_family, "
                               "cv29) VALUES (?, ?, ?, ?, ?, ?)");
        insert.bind(1, loco.address)
            .bind(2, loco.name)
            .bind(3, loco.scale)
            .bind(4, loco.notes)
            .bind(5, loco.decoderFamily)
            .bind(6, loco.cv29);
        const LibraryError result = insert.run();
        id = insert.lastId();
        return result;
    });
    return {error, error == LibraryError::None ? id : 0};
}

LibraryError SqliteLocoLibrary::updateLoco(const Loco& loco) {
    return transaction(m_db, true, [&] {
        Statement update(m_db, "UPDATE locos SET address = ?, name = ?, scale = ?, notes = ?, "
                               "decoder_family = ?, cv29 = ? WHERE id = ?");
        update.bind(1, loco.address)
            .bind(2, loco.name)
            .bind(3, loco.scale)
            .bind(4, loco.notes)
            .bind(5, loco.decoderFamily)
            .bind(6, loco.cv29)
            .bind(7, loco.id);
        const LibraryError result = update.run();
        if (result == LibraryError::None && update.changes() == 0) {
            return LibraryError::NotFound;
        }
        return result;
    });
}

Fetched<std::vector<Loco>> SqliteLocoLibrary::locos() {
    std::vector<Loco> locos;
    const LibraryError error = transaction(m_db, false, [&] {
        Statement query(m_db, "SELECT id, address, name, scale, notes, decoder_family, cv29 "
                              "FROM locos ORDER BY name, address, id");
        int rc = SQLITE_OK;
        while ((rc = query.step()) == SQLITE_ROW) {
            Loco loco;
            loco.id = query.integer(0);
            loco.address = static_cast<int>(query.integer(1));
            loco.name = query.text(2);
            loco.scale = query.text(3);
            loco.notes = query.text(4);
            loco.decoderFamily = query.text(5);
            if (!query.isNull(6)) {
                loco.cv29 = static_cast<int>(query.integer(6));
            }
            locos.push_back(std::move(loco));
        }
        return fromCode(rc);
    });
    return {error, error == LibraryError::None ? std::move(locos) : std::vector<Loco>{}};
}

Fetched<std::int64_t> SqliteLocoLibrary::beginRun(const NewRun& run) {
    std::int64_t id = 0;
    const LibraryError error = transaction(m_db, true, [&] {
        if (const LibraryError found =
                findRow(m_db, "SELECT 1 FROM locos WHERE id = ?", run.locoId);
            found != LibraryError::None) {
            return found;
        }
        const RunSettings& settings = run.settings;
        Statement insert(m_db,
                         "INSERT INTO runs (loco_id, started_at, station, state, address, name, "
                         "step_mode, steps, directions, settle_ms, min_passes, max_passes, "
                         "tolerance_percent, stall_ms) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, run.locoId)
            .bind(2, run.startedAtMs)
            .bind(3, run.station)
            .bind(4, wordOf(kStates, RunState::Running))
            .bind(5, settings.address)
            .bind(6, cp1252ToUtf8(settings.name))
            .bind(7, settings.stepMode == StepMode::Steps28 ? 28 : 128)
            .bind(8, joinSteps(settings.steps))
            .bind(9, wordOf(kDirections, settings.directions))
            .bind(10, settings.settleMs)
            .bind(11, settings.minPasses)
            .bind(12, settings.maxPasses)
            .bind(13, settings.tolerancePercent)
            .bind(14, settings.stallMs);
        const LibraryError result = insert.run();
        id = insert.lastId();
        return result;
    });
    return {error, error == LibraryError::None ? id : 0};
}

LibraryError SqliteLocoLibrary::reopenRun(std::int64_t runId) {
    return transaction(m_db, true, [&] {
        if (const LibraryError found = findRow(m_db, "SELECT 1 FROM runs WHERE id = ?", runId);
            found != LibraryError::None) {
            return found;
        }
        Statement passes(m_db, "DELETE FROM passes WHERE step_id IN (SELECT id FROM steps "
                               "WHERE run_id = ? AND status = 'unfinished')");
        passes.bind(1, runId);
        if (const LibraryError error = passes.run(); error != LibraryError::None) {
            return error;
        }
        Statement steps(m_db, "DELETE FROM steps WHERE run_id = ? AND status = 'unfinished'");
        steps.bind(1, runId);
        if (const LibraryError error = steps.run(); error != LibraryError::None) {
            return error;
        }
        Statement update(m_db, "UPDATE runs SET state = ?, ended_at = NULL, end_reason = NULL, "
                               "end_message = '' WHERE id = ?");
        update.bind(1, wordOf(kStates, RunState::Running)).bind(2, runId);
        return update.run();
    });
}

LibraryError SqliteLocoLibrary::addStep(std::int64_t runId, const StepResult& step) {
    if (step.status == StepStatus::Unfinished) {
        return LibraryError::InvalidRecord;
    }
    return transaction(m_db, true, [&] {
        Statement state(m_db, "SELECT state FROM runs WHERE id = ?");
        state.bind(1, runId);
        if (const int rc = state.step(); rc != SQLITE_ROW) {
            return rc == SQLITE_DONE ? LibraryError::NotFound : fromCode(rc);
        }
        if (state.text(0) != wordOf(kStates, RunState::Running)) {
            return LibraryError::InvalidRecord;
        }
        return insertStep(m_db, runId, step, step.status);
    });
}

LibraryError SqliteLocoLibrary::endRun(std::int64_t runId, const RunEnd& end,
                                       std::int64_t endedAtMs) {
    return transaction(m_db, true, [&] {
        if (const LibraryError found = findRow(m_db, "SELECT 1 FROM runs WHERE id = ?", runId);
            found != LibraryError::None) {
            return found;
        }
        if (end.unfinished) {
            const LibraryError error =
                insertStep(m_db, runId, *end.unfinished, StepStatus::Unfinished);
            if (error != LibraryError::None) {
                return error;
            }
        }
        const RunState state =
            end.reason == EndReason::Completed ? RunState::Completed : RunState::Stopped;
        Statement update(m_db, "UPDATE runs SET state = ?, ended_at = ?, end_reason = ?, "
                               "end_message = ? WHERE id = ?");
        update.bind(1, wordOf(kStates, state))
            .bind(2, endedAtMs)
            .bind(3, wordOf(kReasons, end.reason))
            .bind(4, cp1252ToUtf8(endText(end)))
            .bind(5, runId);
        return update.run();
    });
}

Fetched<std::vector<RunSummary>> SqliteLocoLibrary::runsOf(std::int64_t locoId) {
    std::vector<RunSummary> runs;
    const LibraryError error = transaction(m_db, false, [&] {
        if (const LibraryError found = findRow(m_db, "SELECT 1 FROM locos WHERE id = ?", locoId);
            found != LibraryError::None) {
            return found;
        }
        Statement query(m_db, (std::string(kSummaryColumns) +
                               "WHERE r.loco_id = ? ORDER BY r.started_at DESC, r.id DESC")
                                  .c_str());
        query.bind(1, locoId);
        int rc = SQLITE_OK;
        while ((rc = query.step()) == SQLITE_ROW) {
            std::optional<RunSummary> run = readSummary(query);
            if (!run) {
                return LibraryError::Damaged;
            }
            runs.push_back(std::move(*run));
        }
        return fromCode(rc);
    });
    for (RunSummary& run : runs) {
        markMeasured(run);
    }
    return {error, error == LibraryError::None ? std::move(runs) : std::vector<RunSummary>{}};
}

void SqliteLocoLibrary::markMeasured(RunSummary& run) {
    run.measuredNow = run.state != RunState::Completed && m_locks.held(run.id);
}

Fetched<std::unique_ptr<RunHold>> SqliteLocoLibrary::holdRun(std::int64_t runId) {
    return m_locks.hold(runId);
}

Fetched<StoredRun> SqliteLocoLibrary::loadRun(std::int64_t runId) {
    StoredRun run;
    const LibraryError error = transaction(m_db, false, [&] {
        Statement summary(m_db, (std::string(kSummaryColumns) + "WHERE r.id = ?").c_str());
        summary.bind(1, runId);
        if (const int rc = summary.step(); rc != SQLITE_ROW) {
            return rc == SQLITE_DONE ? LibraryError::NotFound : fromCode(rc);
        }
        std::optional<RunSummary> read = readSummary(summary);
        if (!read) {
            return LibraryError::Damaged;
        }
        run.summary = std::move(*read);

        std::map<std::int64_t, std::size_t> stepIndex;
        Statement steps(m_db, "SELECT id, travel, step, status, set_at_ms, ended_at_ms, mm_s, "
                              "kmh, mph, spread_percent, counted, rejected "
                              "FROM steps WHERE run_id = ? ORDER BY id");
        steps.bind(1, runId);
        int rc = SQLITE_OK;
        while ((rc = steps.step()) == SQLITE_ROW) {
            StepResult step;
            const auto travel = valueOf(kTravels, steps.text(1));
            const auto status = valueOf(kStatuses, steps.text(3));
            if (!travel || !status) {
                return LibraryError::Damaged;
            }
            step.travel = *travel;
            step.step = static_cast<int>(steps.integer(2));
            step.status = *status;
            step.setAtMs = steps.integer(4);
            step.endedAtMs = steps.integer(5);
            step.mmPerS = steps.real(6);
            step.kmh = steps.real(7);
            step.mph = steps.real(8);
            step.spreadPercent = steps.real(9);
            step.counted = static_cast<int>(steps.integer(10));
            step.rejected = static_cast<int>(steps.integer(11));
            stepIndex[steps.integer(0)] = run.steps.size();
            run.steps.push_back(std::move(step));
        }
        if (rc != SQLITE_DONE) {
            return fromCode(rc);
        }

        Statement passes(m_db, "SELECT p.step_id, p.direction, p.begun_at_ms, p.ended_at_ms, "
                               "p.mm_s, p.kmh, p.mph, p.valid, p.verdict FROM passes p "
                               "JOIN steps s ON s.id = p.step_id WHERE s.run_id = ? "
                               "ORDER BY p.step_id, p.seq");
        passes.bind(1, runId);
        while ((rc = passes.step()) == SQLITE_ROW) {
            RecordedPass pass;
            const auto direction = valueOf(kPassDirections, passes.text(1));
            const auto verdict = valueOf(kVerdicts, passes.text(8));
            const auto index = stepIndex.find(passes.integer(0));
            if (!direction || !verdict || index == stepIndex.end()) {
                return LibraryError::Damaged;
            }
            pass.reading.direction = *direction;
            pass.reading.begunAtMs = passes.integer(2);
            pass.reading.endedAtMs = passes.integer(3);
            pass.reading.mmPerS = passes.real(4);
            pass.reading.kmh = passes.real(5);
            pass.reading.mph = passes.real(6);
            pass.reading.valid = passes.integer(7) != 0;
            pass.verdict = *verdict;
            run.steps[index->second].passes.push_back(pass);
        }
        return fromCode(rc);
    });
    if (error == LibraryError::None) {
        markMeasured(run.summary);
    }
    return {error, error == LibraryError::None ? std::move(run) : StoredRun{}};
}

LibraryError SqliteLocoLibrary::addKnownCvs(std::int64_t locoId, std::int64_t atMs, CvSource source,
                                            const std::vector<CvValue>& values,
                                            std::optional<std::int64_t> matchingId) {
    return transaction(m_db, true, [&] {
        if (const LibraryError found = findRow(m_db, "SELECT 1 FROM locos WHERE id = ?", locoId);
            found != LibraryError::None) {
            return found;
        }
        if (matchingId) {
            if (const LibraryError found =
                    findRow(m_db, "SELECT 1 FROM matchings WHERE id = ?", *matchingId);
                found != LibraryError::None) {
                return found == LibraryError::NotFound ? LibraryError::InvalidRecord : found;
            }
        }
        for (const CvValue& value : values) {
            Statement insert(m_db, "INSERT INTO known_cvs (loco_id, at_ms, cv, value, source, "
                                   "matching_id) VALUES (?, ?, ?, ?, ?, ?)");
            insert.bind(1, locoId)
                .bind(2, atMs)
                .bind(3, value.cv)
                .bind(4, value.value)
                .bind(5, wordOf(kSources, source))
                .bind(6, matchingId);
            if (const LibraryError error = insert.run(); error != LibraryError::None) {
                return error;
            }
        }
        return LibraryError::None;
    });
}

Fetched<std::vector<KnownCv>> SqliteLocoLibrary::knownCvs(std::int64_t locoId) {
    std::vector<KnownCv> known;
    const LibraryError error = transaction(m_db, false, [&] {
        if (const LibraryError found = findRow(m_db, "SELECT 1 FROM locos WHERE id = ?", locoId);
            found != LibraryError::None) {
            return found;
        }
        Statement query(m_db, "SELECT at_ms, cv, value, source, matching_id FROM known_cvs "
                              "WHERE loco_id = ? ORDER BY id");
        query.bind(1, locoId);
        int rc = SQLITE_OK;
        while ((rc = query.step()) == SQLITE_ROW) {
            KnownCv cv;
            cv.locoId = locoId;
            cv.atMs = query.integer(0);
            cv.cv = static_cast<int>(query.integer(1));
            cv.value = static_cast<int>(query.integer(2));
            const auto source = valueOf(kSources, query.text(3));
            if (!source) {
                return LibraryError::Damaged;
            }
            cv.source = *source;
            if (!query.isNull(4)) {
                cv.matchingId = query.integer(4);
            }
            known.push_back(cv);
        }
        return fromCode(rc);
    });
    return {error, error == LibraryError::None ? std::move(known) : std::vector<KnownCv>{}};
}

Fetched<std::int64_t> SqliteLocoLibrary::beginMatching(const NewMatching& matching) {
    std::int64_t id = 0;
    const LibraryError error = transaction(m_db, true, [&] {
        if (const LibraryError found =
                findRow(m_db, "SELECT 1 FROM locos WHERE id = ?", matching.locoId);
            found != LibraryError::None) {
            return found;
        }
        Statement insert(m_db, "INSERT INTO matchings (loco_id, started_at, target, method, "
                               "family) VALUES (?, ?, ?, ?, ?)");
        insert.bind(1, matching.locoId)
            .bind(2, matching.startedAtMs)
            .bind(3, matching.target)
            .bind(4, matching.method)
            .bind(5, matching.family);
        const LibraryError result = insert.run();
        id = insert.lastId();
        return result;
    });
    return {error, error == LibraryError::None ? id : 0};
}

LibraryError SqliteLocoLibrary::addMatchRound(std::int64_t matchingId,
                                              const MatchRoundRecord& round) {
    return transaction(m_db, true, [&] {
        if (const LibraryError found =
                findRow(m_db, "SELECT 1 FROM matchings WHERE id = ?", matchingId);
            found != LibraryError::None) {
            return found;
        }
        if (round.runId) {
            if (const LibraryError found =
                    findRow(m_db, "SELECT 1 FROM runs WHERE id = ?", *round.runId);
                found != LibraryError::None) {
                return found == LibraryError::NotFound ? LibraryError::InvalidRecord : found;
            }
        }
        Statement insert(m_db, "INSERT INTO match_rounds (matching_id, number, at_ms, run_id, "
                               "worst) VALUES (?, ?, ?, ?, ?)");
        insert.bind(1, matchingId)
            .bind(2, round.number)
            .bind(3, round.atMs)
            .bind(4, round.runId)
            .bind(5, round.worst);
        if (const LibraryError error = insert.run(); error != LibraryError::None) {
            return error;
        }
        const std::int64_t roundId = insert.lastId();
        int seq = 0;
        for (const CvValue& write : round.written) {
            Statement row(
                m_db, "INSERT INTO match_writes (round_id, seq, cv, value) VALUES (?, ?, ?, ?)");
            row.bind(1, roundId).bind(2, seq++).bind(3, write.cv).bind(4, write.value);
            if (const LibraryError error = row.run(); error != LibraryError::None) {
                return error;
            }
        }
        seq = 0;
        for (const RoundDistance& distance : round.distances) {
            Statement row(m_db, "INSERT INTO match_distances (round_id, seq, travel, step, "
                                "target_kmh, measured_kmh, allowed_kmh, reason) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            row.bind(1, roundId)
                .bind(2, seq++)
                .bind(3, wordOf(kTravels, distance.travel))
                .bind(4, distance.step)
                .bind(5, distance.targetKmh)
                .bind(6, distance.measuredKmh)
                .bind(7, distance.allowedKmh)
                .bind(8, distance.reason);
            if (const LibraryError error = row.run(); error != LibraryError::None) {
                return error;
            }
        }
        return LibraryError::None;
    });
}

Fetched<std::vector<StoredMatching>> SqliteLocoLibrary::matchingsOf(std::int64_t locoId) {
    std::vector<StoredMatching> matchings;
    const LibraryError error = transaction(m_db, false, [&] {
        if (const LibraryError found = findRow(m_db, "SELECT 1 FROM locos WHERE id = ?", locoId);
            found != LibraryError::None) {
            return found;
        }
        Statement query(m_db, "SELECT id, started_at, target, method, family FROM matchings "
                              "WHERE loco_id = ? ORDER BY started_at, id");
        query.bind(1, locoId);
        int rc = SQLITE_OK;
        while ((rc = query.step()) == SQLITE_ROW) {
            StoredMatching matching;
            matching.id = query.integer(0);
            matching.matching.locoId = locoId;
            matching.matching.startedAtMs = query.integer(1);
            matching.matching.target = query.text(2);
            matching.matching.method = query.text(3);
            matching.matching.family = query.text(4);
            matchings.push_back(std::move(matching));
        }
        if (rc != SQLITE_DONE) {
            return fromCode(rc);
        }
        for (StoredMatching& matching : matchings) {
            std::vector<std::int64_t> roundIds;
            Statement rounds(m_db, "SELECT id, number, at_ms, run_id, worst FROM match_rounds "
                                   "WHERE matching_id = ? ORDER BY number");
            rounds.bind(1, matching.id);
            while ((rc = rounds.step()) == SQLITE_ROW) {
                MatchRoundRecord round;
                roundIds.push_back(rounds.integer(0));
                round.number = static_cast<int>(rounds.integer(1));
                round.atMs = rounds.integer(2);
                if (!rounds.isNull(3)) {
                    round.runId = rounds.integer(3);
                }
                round.worst = rounds.real(4);
                matching.rounds.push_back(std::move(round));
            }
            if (rc != SQLITE_DONE) {
                return fromCode(rc);
            }
            for (std::size_t i = 0; i < roundIds.size(); ++i) {
                MatchRoundRecord& round = matching.rounds[i];
                Statement writes(m_db, "SELECT cv, value FROM match_writes WHERE round_id = ? "
                                       "ORDER BY seq");
                writes.bind(1, roundIds[i]);
                while ((rc = writes.step()) == SQLITE_ROW) {
                    round.written.push_back(
                        {static_cast<int>(writes.integer(0)), static_cast<int>(writes.integer(1))});
                }
                if (rc != SQLITE_DONE) {
                    return fromCode(rc);
                }
                Statement distances(m_db, "SELECT travel, step, target_kmh, measured_kmh, "
                                          "allowed_kmh, reason FROM match_distances "
                                          "WHERE round_id = ? ORDER BY seq");
                distances.bind(1, roundIds[i]);
                while ((rc = distances.step()) == SQLITE_ROW) {
                    RoundDistance distance;
                    const auto travel = valueOf(kTravels, distances.text(0));
                    if (!travel) {
                        return LibraryError::Damaged;
                    }
                    distance.travel = *travel;
                    distance.step = static_cast<int>(distances.integer(1));
                    distance.targetKmh = distances.real(2);
                    distance.measuredKmh = distances.real(3);
                    distance.allowedKmh = distances.real(4);
                    distance.reason = distances.text(5);
                    round.distances.push_back(std::move(distance));
                }
                if (rc != SQLITE_DONE) {
                    return fromCode(rc);
                }
            }
        }
        return LibraryError::None;
    });
    return {error,
            error == LibraryError::None ? std::move(matchings) : std::vector<StoredMatching>{}};
}

} // namespace quendar::profile
