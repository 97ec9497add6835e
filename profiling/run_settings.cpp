#include "profiling/run_settings.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace quendar::profiling {
namespace {

// A whole decimal number of digits only: no sign, no spaces, no leading "+".
std::optional<int> wholeNumber(std::string_view text) {
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.front() == '-') {
        return std::nullopt;
    }
    return value;
}

} // namespace

int highestStep(StepMode mode) {
    return mode == StepMode::Steps28 ? 28 : 126;
}

std::vector<Travel> travelOrder(RunDirections directions) {
    switch (directions) {
    case RunDirections::Forward:
        return {Travel::Forward};
    case RunDirections::Reverse:
        return {Travel::Reverse};
    case RunDirections::Both:
        break;
    }
    return {Travel::Forward, Travel::Reverse};
}

std::vector<int> defaultSteps(StepMode mode) {
    std::vector<int> steps;
    if (mode == StepMode::Steps28) {
        for (int step = 1; step <= 28; ++step) {
            steps.push_back(step);
        }
        return steps;
    }
    for (int step = 1; step <= 10; ++step) {
        steps.push_back(step);
    }
    for (int step = 16; step < 126; step += 8) {
        steps.push_back(step);
    }
    steps.push_back(126);
    return steps;
}

std::vector<int> stepsToMeasure(const RunSettings& settings) {
    return settings.steps.empty() ? defaultSteps(settings.stepMode) : settings.steps;
}

SettingsProblem checkSettings(const RunSettings& settings) {
    if (settings.address < 1 || settings.address > kHighestAddress) {
        return SettingsProblem::Address;
    }
    const int highest = highestStep(settings.stepMode);
    for (std::size_t i = 0; i < settings.steps.size(); ++i) {
        const int step = settings.steps[i];
        if (step < 1 || step > highest || (i > 0 && step <= settings.steps[i - 1])) {
            return SettingsProblem::Steps;
        }
    }
    if (settings.settleMs < 0 || settings.settleMs > kLongestSettleMs) {
        return SettingsProblem::Settle;
    }
    if (settings.minPasses < 1 || settings.minPasses > settings.maxPasses ||
        settings.maxPasses > kMostPasses) {
        return SettingsProblem::Passes;
    }
    if (!(settings.tolerancePercent > 0.0 &&
          settings.tolerancePercent <= kLargestTolerancePercent)) {
        return SettingsProblem::Tolerance;
    }
    if (settings.stallMs < kShortestStallMs || settings.stallMs > kLongestStallMs) {
        return SettingsProblem::Stall;
    }
    return SettingsProblem::None;
}

StepList parseStepList(std::string_view text, StepMode mode) {
    const int highest = highestStep(mode);
    if (text == "all") {
        StepList all;
        for (int step = 1; step <= highest; ++step) {
            all.steps.push_back(step);
        }
        return all;
    }
    StepList list;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const auto fail = [&](StepListError error) {
            return StepList{{}, error, std::string(item)};
        };
        if (item.empty()) {
            return fail(StepListError::Empty);
        }
        const std::size_t dash = item.find('-', 1);
        const std::optional<int> first = wholeNumber(item.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : wholeNumber(item.substr(dash + 1));
        if (!first || !last) {
            return fail(StepListError::NotANumber);
        }
        if (*first < 1 || *last > highest || *first > highest || *last < 1) {
            return fail(StepListError::OutOfRange);
        }
        if (*first > *last) {
            return fail(StepListError::ReversedRange);
        }
        for (int step = *first; step <= *last; ++step) {
            list.steps.push_back(step);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    std::sort(list.steps.begin(), list.steps.end());
    list.steps.erase(std::unique(list.steps.begin(), list.steps.end()), list.steps.end());
    return list;
}

} // namespace quendar::profiling
