#include "profiling/run_legs.h"

#include <algorithm>
#include <iterator>

namespace quendar::profiling {

std::vector<StepKey> legsLeft(const RunSettings& settings, const std::vector<StepResult>& done) {
    std::vector<StepKey> legs;
    const std::vector<int> steps = stepsToMeasure(settings);
    for (const Travel travel : travelOrder(settings.directions)) {
        for (const int step : steps) {
            const bool finished = std::any_of(done.begin(), done.end(), [&](const auto& s) {
                return s.travel == travel && s.step == step && s.status != StepStatus::Unfinished;
            });
            if (!finished) {
                legs.push_back({travel, step});
            }
        }
    }
    return legs;
}

CarriedOver carriedOver(const std::vector<StepResult>& earlier, const StepKey& next) {
    CarriedOver carried;
    for (const StepResult& step : earlier) {
        if (step.status == StepStatus::Unfinished) {
            continue;
        }
        if (!carried.forward) {
            for (const RecordedPass& pass : step.passes) {
                if (pass.verdict == PassVerdict::Counted) {
                    carried.forward = step.travel == Travel::Forward
                                          ? pass.reading.direction
                                          : opposite(pass.reading.direction);
                    break;
                }
            }
        }
        // Only the steps below `next` in its own direction came before it.
        if (step.travel != next.travel || step.step >= next.step) {
            continue;
        }
        if (step.status == StepStatus::Ok) {
            carried.moved = true;
            carried.stallsInRow = 0;
        } else if (carried.moved) {
            ++carried.stallsInRow;
        }
    }
    return carried;
}

std::vector<StepResult> wholeRun(const std::vector<StepResult>& earlier,
                                 const std::vector<StepResult>& measured) {
    std::vector<StepResult> steps;
    std::copy_if(earlier.begin(), earlier.end(), std::back_inserter(steps),
                 [](const StepResult& step) { return step.status != StepStatus::Unfinished; });
    steps.insert(steps.end(), measured.begin(), measured.end());
    return steps;
}

} // namespace quendar::profiling
