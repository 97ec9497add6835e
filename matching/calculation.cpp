#include "matching/calculation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quendar::matching {
namespace {

int toByte(double value, int low, int high) {
    return std::clamp(static_cast<int>(std::lround(value)), low, high);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The wanted internal values of one direction, index 0 for step 1; none without a model.
struct Wanted {
    std::vector<double> level;
    std::vector<bool> usable; ///< within what was measured, for the trims' ratio
};

Wanted wantedLevels(const SpeedModel& model, const std::vector<StepAim>& aims,
                    const CalculationInput& input, std::optional<double> reach) {
    Wanted wanted;
    const int top = profiling::highestStep(input.mode);
    for (int step = 1; step <= top; ++step) {
        const double kmh = targetAt(*input.target, step, reach);
        const Aim aim = model.levelFor(kmh);
        // Beyond what was measured, with the top value not yet measured: a speed just short of
        // the target must not send the step to full speed.
        wanted.level.push_back(aim.reach == Reach::Unknown ? model.levelAlongTopSlope(kmh)
                                                           : aim.level);
        wanted.usable.push_back(kmh > 0.0 && aim.reach == Reach::Within);
    }
    std::vector<StepAim> changes;
    for (const StepAim& aim : aims) {
        if (aim.step >= 1 && aim.step <= top) {
            const auto i = static_cast<std::size_t>(aim.step - 1);
            changes.push_back({aim.step, aim.level - wanted.level[i]});
        }
    }
    if (changes.empty()) {
        return wanted;
    }
    for (int step = 1; step <= top; ++step) {
        double change = changes.front().level;
        if (step >= changes.back().step) {
            change = changes.back().level;
        } else {
            for (std::size_t j = 1; j < changes.size(); ++j) {
                if (step <= changes[j].step) {
                    const StepAim& a = changes[j - 1];
                    const StepAim& b = changes[j];
                    if (step >= a.step) {
                        change =
                            a.level + (b.level - a.level) * (step - a.step) / (b.step - a.step);
                    }
                    break;
                }
            }
        }
        double& level = wanted.level[static_cast<std::size_t>(step - 1)];
        level = std::clamp(level + change, 0.0, kTopLevel);
    }
    return wanted;
}

// The common curve at fractional step `step` (1-based), straight between steps.
double curveAt(const std::vector<double>& curve, double step) {
    const double position = std::clamp(step - 1.0, 0.0, static_cast<double>(curve.size() - 1));
    const auto below = static_cast<std::size_t>(std::floor(position));
    if (below + 1 >= curve.size()) {
        return curve.back();
    }
    const double fraction = position - static_cast<double>(below);
    return curve[below] * (1.0 - fraction) + curve[below + 1] * fraction;
}

void setThreePoint(DecoderValues& values, const std::vector<double>& curve, StepMode mode) {
    const int top = profiling::highestStep(mode);
    const int cv5 = toByte(curve.back(), 2, 255);
    const int cv2 = toByte(curve.front(), 0, cv5 - 2);
    const int middle = middleStep(mode);
    const double x = static_cast<double>(middle - 1) / (top - 1);
    const double wanted = curve[static_cast<std::size_t>(middle - 1)];
    // Solve the straight piece the middle step lies on for CV 6.
    double cv6 = 0.0;
    if (x <= 0.5) {
        cv6 = cv2 + (wanted - cv2) / (2.0 * x);
    } else {
        const double k = 2.0 * x - 1.0;
        cv6 = (wanted - cv5 * k) / (1.0 - k);
    }
    values.cv2 = cv2;
    values.cv5 = cv5;
    values.cv6 = toByte(cv6, cv2 + 1, cv5 - 1);
}

void setTable(DecoderValues& values, const std::vector<double>& curve, StepMode mode) {
    const int top = profiling::highestStep(mode);
    std::vector<double> entries;
    for (int i = 0; i < kTableEntries; ++i) {
        const double step = 1.0 + static_cast<double>(i) * (top - 1) / (kTableEntries - 1);
        entries.push_back(curveAt(curve, step));
    }
    int floor = 0;
    if (values.family == DecoderFamily::Nmra) {
        for (int i = 0; i < kTableEntries; ++i) {
            floor = std::max(floor, toByte(entries[static_cast<std::size_t>(i)], 0, 255));
            values.table[static_cast<std::size_t>(i)] = floor;
        }
        return;
    }
    const int cv5 = toByte(entries.back(), 2, 255);
    const int cv2 = toByte(entries.front(), 0, cv5 - 2);
    values.cv2 = cv2;
    values.cv5 = cv5;
    floor = 1;
    for (int i = 0; i < kTableEntries; ++i) {
        const double entry =
            1.0 + 254.0 * (entries[static_cast<std::size_t>(i)] - cv2) / (cv5 - cv2);
        floor = std::max(floor, toByte(entry, 1, 255));
        values.table[static_cast<std::size_t>(i)] = floor;
    }
    values.table.front() = 1;
    values.table.back() = 255;
}

} // namespace

int middleStep(StepMode mode) {
    return 1 + profiling::highestStep(mode) / 2;
}

std::optional<double> commonReach(const SpeedModel* forward, const SpeedModel* reverse) {
    std::optional<double> reach;
    for (const SpeedModel* model : {forward, reverse}) {
        if (model != nullptr && model->topMeasured()) {
            reach = reach ? std::min(*reach, model->reachKmh()) : model->reachKmh();
        }
    }
    return reach;
}

DecoderValues calculateValues(const CalculationInput& input) {
    DecoderValues values;
    values.method = input.method;
    values.family = input.family;
    values.cv29 = input.cv29;

    const std::optional<double> reach = commonReach(input.forward, input.reverse);
    std::optional<Wanted> forward;
    std::optional<Wanted> reverse;
    if (input.forward != nullptr) {
        forward = wantedLevels(*input.forward, input.forwardAims, input, reach);
    }
    if (input.reverse != nullptr) {
        reverse = wantedLevels(*input.reverse, input.reverseAims, input, reach);
    }

    double forwardTrim = 1.0;
    double reverseTrim = 1.0;
    if (forward && reverse) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < forward->level.size(); ++i) {
            if (forward->usable[i] && reverse->usable[i] && forward->level[i] > 0.0) {
                ratios.push_back(reverse->level[i] / forward->level[i]);
            }
        }
        const double ratio = ratios.empty() ? 1.0 : median(ratios);
        // The faster direction needs the smaller value: it is the one trimmed below 128.
        const int trim = toByte(128.0 * (ratio <= 1.0 ? ratio : 1.0 / ratio), 1, 128);
        (ratio <= 1.0 ? reverseTrim : forwardTrim) = trim / 128.0;
        values.cv66 = ratio <= 1.0 ? 128 : trim;
        values.cv95 = ratio <= 1.0 ? trim : 128;
    } else if (forward) {
        values.cv66 = 128;
    } else {
        values.cv95 = 128;
    }

    const std::size_t steps = static_cast<std::size_t>(profiling::highestStep(input.mode));
    std::vector<double> curve(steps, 0.0);
    for (std::size_t i = 0; i < steps; ++i) {
        double sum = 0.0;
        int count = 0;
        if (forward) {
            sum += forward->level[i] / forwardTrim;
            ++count;
        }
        if (reverse) {
            sum += reverse->level[i] / reverseTrim;
            ++count;
        }
        double level = sum / count;
        // Where the mean would leave one direction standing at a speed it should run, that
        // direction's own value wins: a start at the step matters more than a small overshoot.
        const double wanted = targetAt(*input.target, static_cast<int>(i) + 1, reach);
        if (forward && wanted > 0.0 && input.forward->speedAt(level * forwardTrim) <= 0.0) {
            level = std::max(level, forward->level[i] / forwardTrim);
        }
        if (reverse && wanted > 0.0 && input.reverse->speedAt(level * reverseTrim) <= 0.0) {
            level = std::max(level, reverse->level[i] / reverseTrim);
        }
        curve[i] = std::clamp(level, 0.0, kTopLevel);
    }
    if (input.method == MatchMethod::ThreePoint) {
        setThreePoint(values, curve, input.mode);
    } else {
        setTable(values, curve, input.mode);
    }
    return values;
}

} // namespace quendar::matching
