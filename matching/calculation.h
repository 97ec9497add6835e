#pragma once
// Decoder values worked out from the measured curves and a target: the pure calculation under
// each round of a speed matching.

#include "matching/decoder_values.h"
#include "matching/speed_model.h"
#include "matching/targets.h"

#include <optional>

namespace quendar::matching {

/// A correction found by measuring a step again: the internal value (trim included) that step
/// should run with in one direction.
struct StepAim {
    int step = 0;
    double level = 0.0;
};

/// What the values are worked out from. The models are per direction; `reverse` is null when only
/// forward is matched (the reverse trim is then left alone), and `forward` null when only reverse
/// is (the forward trim is then left alone). At least one is set.
struct CalculationInput {
    StepMode mode = StepMode::Steps28;
    MatchMethod method = MatchMethod::ThreePoint;
    DecoderFamily family = DecoderFamily::Nmra;
    std::optional<int> cv29; ///< the whole byte as known; the table needs it
    const SpeedModel* forward = nullptr;
    const SpeedModel* reverse = nullptr;
    const TargetCurve* target = nullptr;
    /// Corrections per direction, ascending steps. Each replaces the model's value at its step,
    /// and the steps between two corrections move by the straight line between their changes
    /// (outside them by the nearest one's), so the whole curve follows what was measured.
    std::vector<StepAim> forwardAims;
    std::vector<StepAim> reverseAims;
};

/// The step whose place in the range is nearest the middle, where three-point sets CV 6
/// (15 in 28 steps, 64 in 128).
[[nodiscard]] int middleStep(StepMode mode);

/// What both directions reach at the top value: the slower one's speed there, once a direction
/// has been measured at it; none before. Null models are left out.
[[nodiscard]] std::optional<double> commonReach(const SpeedModel* forward,
                                                const SpeedModel* reverse);

/// The values that bring the locomotive onto the target, as far as the models tell.
///
/// `target` must be set and hold a speed for every step of the mode. For each step and direction
/// the models give the internal value that runs the target speed, moved by the corrections.
/// The trims take the median ratio of reverse to forward over the steps both reach, the faster
/// direction slowed down (the slower keeps 128, so the top stays reachable), and one common curve
/// is the mean of the two directions' values with the trims taken out, or the larger where the
/// mean would leave a direction standing at a step that should move. That curve becomes CV 2,
/// 6, 5 (exact at step 1, the middle step and the top step) or the 28 table entries (with CV 2 and
/// 5 for the scaled family). Every value lies in 0..255; three-point keeps CV 2 < CV 6 < CV 5,
/// the table never falls, and the scaled family keeps its first entry 1, its last 255 and
/// CV 2 < CV 5. CV 29 is carried over as known, its bit 4 set by cvWrites.
[[nodiscard]] DecoderValues calculateValues(const CalculationInput& input);

} // namespace quendar::matching
