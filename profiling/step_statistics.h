#pragma once
// The arithmetic of one step's passes: which of them count, and the speed they give.

#include "profiling/step_result.h"

#include <vector>

namespace quendar::profiling {

/// A pass lying more than this fraction of the step's median away from it is rejected.
inline constexpr double kOutlierFraction = 0.15;

/// The median of `values` (the mean of the middle two for an even count); 0 for none.
[[nodiscard]] double median(std::vector<double> values);

/// Largest distance of a value from the mean of `values`, in percent of that mean; 0 for none
/// or a mean of 0.
[[nodiscard]] double spreadPercent(const std::vector<double>& values);

/// Judges the step's candidates again: every pass whose verdict is Counted or Outlier is
/// Counted if its model speed lies within 15 % of the median of all those passes, and an Outlier
/// otherwise. Other verdicts stay. With every new pass the median firms up, so a pass may move
/// either way; with two candidates far apart both are outliers until a third decides.
void judgeCandidates(std::vector<RecordedPass>& passes);

/// Fills the speeds, spread and counts of `result` from its passes' verdicts.
void summarise(StepResult& result);

} // namespace quendar::profiling
