#pragma once
// What a profiling run keeps of one step in one direction: every pass with what became of it, and
// the step's speed from the passes that counted.

#include "profiling/pass_reading.h"
#include "profiling/run_settings.h"

#include <cstdint>
#include <vector>

namespace quendar::profiling {

/// What became of one pass.
enum class PassVerdict {
    Counted,        ///< part of the step's speed
    Settling,       ///< began before the settle time was over; neither counted nor rejected
    WrongDirection, ///< rejected: ran the other way than the step's direction
    Outlier,        ///< rejected: more than 15 % from the median of the step's passes
    Invalid,        ///< rejected: the record gave no speed
};

/// True for the verdicts that count as rejected.
[[nodiscard]] constexpr bool isRejected(PassVerdict verdict) {
    return verdict == PassVerdict::WrongDirection || verdict == PassVerdict::Outlier ||
           verdict == PassVerdict::Invalid;
}

/// A pass as the run kept it.
struct RecordedPass {
    PassReading reading;
    PassVerdict verdict = PassVerdict::Settling;
    friend bool operator==(const RecordedPass&, const RecordedPass&) = default;
};

/// How a step ended. Unfinished is only ever the step a run ended in the middle of.
enum class StepStatus { Ok, Stalled, Unfinished };

/// One step in one direction. The speeds are the means of the counted passes and are 0 unless
/// the status is Ok; `spreadPercent` is the largest distance of a counted pass from their mean,
/// in percent of the mean.
struct StepResult {
    Travel travel = Travel::Forward;
    int step = 0;
    StepStatus status = StepStatus::Unfinished;
    std::int64_t setAtMs = 0;   ///< when the step was driven
    std::int64_t endedAtMs = 0; ///< when the run left it
    double mmPerS = 0.0;
    double kmh = 0.0;
    double mph = 0.0;
    double spreadPercent = 0.0;
    int counted = 0;
    int rejected = 0;
    std::vector<RecordedPass> passes; ///< every pass in the order its record arrived
};

} // namespace quendar::profiling
