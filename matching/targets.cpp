#include "matching/targets.h"

#include "core/evaluation.h"
#include "core/measurement.h"

#include <algorithm>

namespace quendar::matching {
namespace {

double fractionOf(double step, StepMode mode) {
    return (step - 1.0) / (profiling::highestStep(mode) - 1);
}

} // namespace

double targetAt(const TargetCurve& target, int step, std::optional<double> reachKmh) {
    if (step < 1 || static_cast<std::size_t>(step) > target.kmh.size()) {
        return 0.0;
    }
    const double wanted = target.kmh[static_cast<std::size_t>(step - 1)];
    return target.capAtReach && reachKmh ? std::min(wanted, *reachKmh) : wanted;
}

TargetCurve lineTarget(double startKmh, double topKmh, StepMode mode) {
    const int top = profiling::highestStep(mode);
    TargetCurve target;
    for (int step = 1; step <= top; ++step) {
        target.kmh.push_back(startKmh + (topKmh - startKmh) * fractionOf(step, mode));
    }
    return target;
}

std::optional<SpeedBand> topSpeedBand(double prototypeKmh, std::size_t scaleIndex) {
    if (scaleIndex >= kScaleTable.size()) {
        return std::nullopt;
    }
    const double high = prototypeKmh * kScaleTable[scaleIndex].factor;
    return SpeedBand{prototypeKmh, high, (prototypeKmh + high) / 2.0};
}

TargetCurve locoTarget(const std::vector<CurvePoint>& points, StepMode theirMode,
                       StepMode ownMode) {
    TargetCurve target;
    if (points.empty()) {
        return target;
    }
    std::vector<CurvePoint> sorted = points;
    std::sort(sorted.begin(), sorted.end(),
              [](const CurvePoint& a, const CurvePoint& b) { return a.step < b.step; });
    const int top = profiling::highestStep(ownMode);
    for (int step = 1; step <= top; ++step) {
        // Their step at the same place in the range, fractional.
        const double theirs =
            1.0 + fractionOf(step, ownMode) * (profiling::highestStep(theirMode) - 1);
        double kmh = sorted.back().kmh;
        if (theirs <= sorted.front().step) {
            kmh = sorted.front().kmh;
        } else {
            for (std::size_t i = 1; i < sorted.size(); ++i) {
                if (theirs <= sorted[i].step) {
                    const CurvePoint& a = sorted[i - 1];
                    const CurvePoint& b = sorted[i];
                    kmh = a.kmh + (b.kmh - a.kmh) * (theirs - a.step) / (b.step - a.step);
                    break;
                }
            }
        }
        target.kmh.push_back(kmh);
    }
    return target;
}

TargetCurve stepEqualsSpeedTarget(StepMode mode, bool mph) {
    TargetCurve target;
    target.capAtReach = true;
    for (int step = 1; step <= profiling::highestStep(mode); ++step) {
        target.kmh.push_back(mph ? mphToKmh(step) : step);
    }
    return target;
}

} // namespace quendar::matching
