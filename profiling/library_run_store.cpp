#include "profiling/library_run_store.h"

#include <chrono>
#include <utility>

namespace quendar::profiling {

std::int64_t systemWallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LibraryRunStore::LibraryRunStore(LocoLibrary& library, std::int64_t locoId, std::string station,
                                 WallClock clock)
    : LibraryRunStore(library, locoId, 0, std::move(station), std::move(clock)) {}

LibraryRunStore::LibraryRunStore(LocoLibrary& library, std::int64_t locoId, std::int64_t runId,
                                 std::string station, WallClock clock)
    : m_library(library), m_locoId(locoId), m_runId(runId), m_station(std::move(station)),
      m_clock(std::move(clock)) {}

LibraryRunStore LibraryRunStore::continuing(LocoLibrary& library, std::int64_t runId,
                                            WallClock clock) {
    return LibraryRunStore(library, 0, runId, {}, std::move(clock));
}

StoreResult LibraryRunStore::keep(LibraryError error) {
    if (error != LibraryError::None) {
        m_error = error;
        return StoreResult::Failed;
    }
    return StoreResult::Kept;
}

// The run's own clock counts from its start; the library wants the date, so the wall clock is
// read here instead of using `startedAtMs`.
StoreResult LibraryRunStore::runStarted(const RunSettings& settings, std::int64_t) {
    if (m_runId != 0) {
        // Held before it is reopened: a run another program measures stays as that one keeps it.
        if (const StoreResult held = hold(); held != StoreResult::Kept) {
            return held;
        }
        const LibraryError reopened = m_library.reopenRun(m_runId);
        if (reopened != LibraryError::None) {
            m_hold.reset();
        }
        return keep(reopened);
    }
    NewRun run;
    run.locoId = m_locoId;
    run.startedAtMs = m_clock();
    run.settings = settings;
    run.station = m_station;
    const Fetched<std::int64_t> id = m_library.beginRun(run);
    if (!id.ok()) {
        return keep(id.error);
    }
    m_runId = id.value;
    // A new run is no one else's yet, but it is listed from now on and must not look interrupted.
    return hold();
}

StoreResult LibraryRunStore::hold() {
    Fetched<std::unique_ptr<RunHold>> held = m_library.holdRun(m_runId);
    m_hold = std::move(held.value);
    return keep(held.error);
}

StoreResult LibraryRunStore::stepFinished(const StepResult& step) {
    return keep(m_library.addStep(m_runId, step));
}

void LibraryRunStore::runEnded(const RunEnd& end) {
    if (m_runId != 0) {
        keep(m_library.endRun(m_runId, end, m_clock()));
    }
    // Let go once the end is kept: whoever claims the run next finds it as this program left it.
    m_hold.reset();
}

} // namespace quendar::profiling
