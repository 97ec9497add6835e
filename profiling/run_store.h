#pragma once
// Where a profiling run keeps what it measured, as it goes: a run killed later keeps every step
// it finished before.

#include "profiling/run_end.h"
#include "profiling/run_settings.h"
#include "profiling/step_result.h"

#include <cstdint>

namespace quendar::profiling {

/// Whether the store kept what it was given.
enum class StoreResult { Kept, Failed };

/// Takes a run's start, each finished step at once, and its end.
class RunStore {
public:
    virtual ~RunStore() = default;
    /// A run with `settings` starts now. Failed: the run does not start.
    virtual StoreResult runStarted(const RunSettings& settings, std::int64_t startedAtMs) = 0;
    /// A step ended (Ok or Stalled). Failed: the run ends with an error.
    virtual StoreResult stepFinished(const StepResult& step) = 0;
    /// The run has ended and the locomotive has been told to stop.
    virtual void runEnded(const RunEnd& end) = 0;
};

} // namespace quendar::profiling
