#pragma once
// The locomotive library in one SQLite file. Each change is its own transaction, committed with
// a full sync, so a step is on the disk when the run moves on. A file this program cannot vouch
// for (locked, read-only, not ours, damaged, newer) is refused untouched. Which runs are being
// measured right now is told by lock files beside it (profiling/run_locks.h).

#include "platform/real_file_system.h"
#include "profiling/loco_library.h"
#include "profiling/run_locks.h"

#include <filesystem>
#include <memory>

struct sqlite3;

namespace quendar::profile {

/// The layout version this program writes, kept in the file's user_version. Older files are
/// brought forward one version at a time when opened.
inline constexpr int kLibraryVersion = 3;

/// The file's application_id, which tells our libraries from other programs' databases.
inline constexpr int kLibraryApplicationId = 0x514E4452;

/// How a library is opened.
struct LibraryOpenOptions {
    /// How long to wait for another program's lock before giving up with Locked.
    int busyTimeoutMs = 3000;
};

class SqliteLocoLibrary;

/// An opened library, or why none was opened (then the file is as it was).
struct OpenedLibrary {
    std::unique_ptr<SqliteLocoLibrary> library;
    profiling::LibraryError error = profiling::LibraryError::None;
};

/// The library in the SQLite file at `path`.
class SqliteLocoLibrary final : public profiling::LocoLibrary {
public:
    /// Opens the library at `path`, creating it and its folder if there is no file yet, and
    /// brings an older layout forward. Refuses, without writing to the file: Locked,
    /// ReadOnly, NotADatabase (no SQLite file, or another program's database), Damaged,
    /// NewerVersion, CannotOpen.
    [[nodiscard]] static OpenedLibrary open(const std::filesystem::path& path,
                                            LibraryOpenOptions options = {});

    ~SqliteLocoLibrary() override;
    SqliteLocoLibrary(const SqliteLocoLibrary&) = delete;
    SqliteLocoLibrary& operator=(const SqliteLocoLibrary&) = delete;

    profiling::Fetched<std::int64_t> addLoco(const profiling::Loco& loco) override;
    profiling::LibraryError updateLoco(const profiling::Loco& loco) override;
    profiling::Fetched<std::vector<profiling::Loco>> locos() override;
    profiling::Fetched<std::int64_t> beginRun(const profiling::NewRun& run) override;
    profiling::Fetched<std::unique_ptr<profiling::RunHold>> holdRun(std::int64_t runId) override;
    profiling::LibraryError reopenRun(std::int64_t runId) override;
    profiling::LibraryError addStep(std::int64_t runId, const profiling::StepResult& step) override;
    profiling::LibraryError endRun(std::int64_t runId, const profiling::RunEnd& end,
                                   std::int64_t endedAtMs) override;
    profiling::Fetched<std::vector<profiling::RunSummary>> runsOf(std::int64_t locoId) override;
    profiling::Fetched<profiling::StoredRun> loadRun(std::int64_t runId) override;
    profiling::LibraryError addKnownCvs(std::int64_t locoId, std::int64_t atMs,
                                        profiling::CvSource source,
                                        const std::vector<profiling::CvValue>& values,
                                        std::optional<std::int64_t> matchingId) override;
    profiling::Fetched<std::vector<profiling::KnownCv>> knownCvs(std::int64_t locoId) override;
    profiling::Fetched<std::int64_t> beginMatching(const profiling::NewMatching& matching) override;
    profiling::LibraryError addMatchRound(std::int64_t matchingId,
                                          const profiling::MatchRoundRecord& round) override;
    profiling::Fetched<std::vector<profiling::StoredMatching>>
    matchingsOf(std::int64_t locoId) override;

private:
    SqliteLocoLibrary(sqlite3* db, const std::filesystem::path& path)
        : m_db(db), m_locks(m_files, path) {}
    /// Sets `run.measuredNow` from its lock; a completed run is never measured again.
    void markMeasured(profiling::RunSummary& run);

    sqlite3* m_db;
    RealFileSystem m_files;
    profiling::RunLocks m_locks;
};

} // namespace quendar::profile
