#pragma once
// The legs of a run (each step in each direction, in the order measured), which of them a run
// that continues an earlier one still has to measure, and what it carries over from the earlier
// steps.

#include "profiling/pass_reading.h"
#include "profiling/run_settings.h"
#include "profiling/step_result.h"

#include <optional>
#include <vector>

namespace quendar::profiling {

/// One step in one direction, to be measured.
struct StepKey {
    Travel travel = Travel::Forward;
    int step = 0;
    friend bool operator==(const StepKey&, const StepKey&) = default;
};

/// The legs of `settings` that have no finished (Ok or Stalled) result in `done`, in the order a
/// run measures them: every leg for a new run, what is left for one that continues.
[[nodiscard]] std::vector<StepKey> legsLeft(const RunSettings& settings,
                                            const std::vector<StepResult>& done);

/// What a run that continues after the steps `earlier` knows before it measures `next`.
struct CarriedOver {
    /// The device direction of forward travel, from the first counted pass; none without one.
    std::optional<PassDirection> forward;
    /// A step of `next`'s direction ended Ok, so stalls above it may mean the locomotive stopped.
    bool moved = false;
    /// Stalls of that direction since its last Ok step.
    int stallsInRow = 0;
};

/// What `earlier` (finished steps in the order measured; Unfinished ones are ignored) leaves for
/// a run whose first leg is `next`, so the continued run judges passes and stalls as the
/// uninterrupted one would have.
[[nodiscard]] CarriedOver carriedOver(const std::vector<StepResult>& earlier, const StepKey& next);

/// The steps of a continued run as a whole: the finished ones of `earlier`, then `measured`.
[[nodiscard]] std::vector<StepResult> wholeRun(const std::vector<StepResult>& earlier,
                                               const std::vector<StepResult>& measured);

} // namespace quendar::profiling
