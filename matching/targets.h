#pragma once
// What a speed matching aims for: the full-size speed wanted at each speed step.

#include "profiling/run_settings.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace quendar::matching {

using profiling::StepMode;

/// The full-size speeds wanted, km/h, index 0 for step 1 up to the mode's highest step.
struct TargetCurve {
    std::vector<double> kmh;
    /// Step = speed: the steps above what the locomotive reaches aim at its top instead.
    bool capAtReach = false;
};

/// The wanted speed at `step` (1-based), given what the locomotive reaches at its top value
/// (none while that is not measured).
[[nodiscard]] double targetAt(const TargetCurve& target, int step, std::optional<double> reachKmh);

/// A straight line from `startKmh` at step 1 to `topKmh` at the mode's highest step.
[[nodiscard]] TargetCurve lineTarget(double startKmh, double topKmh, StepMode mode);

/// The band a model's top speed may lie in: the prototype's top speed up to it times the scale's
/// exaggeration factor, with the middle as the default.
struct SpeedBand {
    double lowKmh = 0.0;
    double highKmh = 0.0;
    double middleKmh = 0.0;
};

/// The band for `prototypeKmh` in the scale the device reports as `scaleIndex` (its record's
/// scale field, an index into the scale table); none for an index outside the table.
[[nodiscard]] std::optional<SpeedBand> topSpeedBand(double prototypeKmh, std::size_t scaleIndex);

/// A measured point of another locomotive's curve: its step and full-size speed (0: it stood).
struct CurvePoint {
    int step = 0;
    double kmh = 0.0;
};

/// Another locomotive's curve, measured in `theirMode`, as a target in `ownMode`: each own step
/// is placed at the same fraction of the step range, and its speed interpolated between the two
/// measured steps on either side (held level beyond the first and the last). Empty `points`
/// give an empty target.
[[nodiscard]] TargetCurve locoTarget(const std::vector<CurvePoint>& points, StepMode theirMode,
                                     StepMode ownMode);

/// Step = speed: step n wants n km/h, or n mph when `mph` (as km/h), as far as the locomotive
/// reaches.
[[nodiscard]] TargetCurve stepEqualsSpeedTarget(StepMode mode, bool mph);

} // namespace quendar::matching
