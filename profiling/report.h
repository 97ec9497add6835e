#pragma once
// The texts a run leaves for scripts and people: the CSV of its results and the progress line
// written to standard error after each step.

#include "profiling/profile_run.h"
#include "profiling/step_result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quendar::profiling {

/// The CSV's one header line, without its line end.
inline constexpr const char* kCsvHeader =
    "direction,step,mm_s,kmh,mph,spread_percent,passes,rejected,status";

/// The CSV of `results` (RFC 4180, lines ending CR LF): the header, then one row per Ok or
/// Stalled step in the given order; Unfinished steps are left out. Speeds and the spread have two
/// decimals with a point; "passes" is the counted passes; the speed and spread fields are empty
/// for a stalled step. Only ASCII, so it is UTF-8 as it stands.
[[nodiscard]] std::string csvText(const std::vector<StepResult>& results);

/// German word for a verdict (Windows-1252), e.g. "falsche Richtung".
[[nodiscard]] std::string verdictText(PassVerdict verdict);

/// A duration as h:mm:ss, whole seconds rounded down; negative durations as 0:00:00.
[[nodiscard]] std::string durationText(std::int64_t ms);

/// The German progress line (Windows-1252, no line end) for a finished step: its direction and
/// number among `stepCount`, its speeds or "steht", the passes counted and rejected with the
/// reasons, the time the run has taken and, when known, the estimate of the time left. E.g.
/// "Vorwärts Stufe 5 (5/50): 123.4 mm/s, 45.6 km/h, 28.3 mph, Streuung 0.8 %, 2 gezählt,
/// 1 verworfen (1 falsche Richtung); Laufzeit 0:03:12, Rest etwa 0:28:00".
[[nodiscard]] std::string progressLine(const StepResult& step, std::size_t stepNumber,
                                       std::size_t stepCount, std::int64_t elapsedMs,
                                       std::optional<std::int64_t> remainingMs);

/// The progress line for the step `run` finished last, with the run's times at `nowMs`; empty
/// before the first step has finished.
[[nodiscard]] std::string progressLine(const ProfileRun& run, std::int64_t nowMs);

/// The exit code of a run from the command line: 0 when it completed, 1 for every other end.
[[nodiscard]] int exitCode(const RunEnd& end);

} // namespace quendar::profiling
