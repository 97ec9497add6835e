#pragma once
// The profiling run's store over the locomotive library: the run's start, each step the moment it
// is finished, and the end, each kept before the run goes on.

#include "profiling/loco_library.h"
#include "profiling/run_store.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quendar::profiling {

/// Milliseconds since 1970 (UTC) now; the library's dates come from it.
using WallClock = std::function<std::int64_t()>;

/// The machine's clock as a WallClock.
[[nodiscard]] std::int64_t systemWallClockMs();

/// Keeps one run in a LocoLibrary: a new run of a locomotive, or the continuation of an
/// interrupted one. From its start to its end the run is held (LocoLibrary::holdRun), so no
/// other program or window continues it meanwhile. The library and the clock must outlive the
/// store.
class LibraryRunStore final : public RunStore {
public:
    /// A store that records a new run of locomotive `locoId` reached through `station` (UTF-8).
    LibraryRunStore(LocoLibrary& library, std::int64_t locoId, std::string station,
                    WallClock clock);

    /// A store that continues run `runId`: the run is marked Running again and the steps it is
    /// given are added to those it already has. Its start fails with RunInUse, changing nothing,
    /// while another program or window holds the run.
    [[nodiscard]] static LibraryRunStore continuing(LocoLibrary& library, std::int64_t runId,
                                                    WallClock clock);

    StoreResult runStarted(const RunSettings& settings, std::int64_t startedAtMs) override;
    StoreResult stepFinished(const StepResult& step) override;
    void runEnded(const RunEnd& end) override;

    /// The run's id in the library; 0 until runStarted() was kept.
    [[nodiscard]] std::int64_t runId() const { return m_runId; }
    /// What went wrong last; None while everything was kept. For the user's message.
    [[nodiscard]] LibraryError lastError() const { return m_error; }

private:
    LibraryRunStore(LocoLibrary& library, std::int64_t locoId, std::int64_t runId,
                    std::string station, WallClock clock);
    StoreResult keep(LibraryError error);
    /// Claims the run m_runId for as long as it is measured.
    StoreResult hold();

    LocoLibrary& m_library;
    std::int64_t m_locoId;
    std::int64_t m_runId;
    std::string m_station;
    WallClock m_clock;
    LibraryError m_error = LibraryError::None;
    std::unique_ptr<RunHold> m_hold;
};

} // namespace quendar::profiling
