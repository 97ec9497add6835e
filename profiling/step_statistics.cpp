#include "profiling/step_statistics.h"

#include <algorithm>
#include <cmath>

namespace quendar::profiling {

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) {
        return values[middle];
    }
    return (values[middle - 1] + values[middle]) / 2.0;
}

double spreadPercent(const std::vector<double>& values) {
    if (values.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (const double value : values) {
        sum += value;
    }
    const double mean = sum / static_cast<double>(values.size());
    if (mean == 0.0) {
        return 0.0;
    }
    double largest = 0.0;
    for (const double value : values) {
        largest = std::max(largest, std::abs(value - mean));
    }
    return largest / std::abs(mean) * 100.0;
}

void judgeCandidates(std::vector<RecordedPass>& passes) {
    const auto candidate = [](const RecordedPass& pass) {
        return pass.verdict == PassVerdict::Counted || pass.verdict == PassVerdict::Outlier;
    };
    std::vector<double> speeds;
    for (const RecordedPass& pass : passes) {
        if (candidate(pass)) {
            speeds.push_back(pass.reading.mmPerS);
        }
    }
    const double middle = median(speeds);
    for (RecordedPass& pass : passes) {
        if (candidate(pass)) {
            const bool near =
                std::abs(pass.reading.mmPerS - middle) <= kOutlierFraction * std::abs(middle);
            pass.verdict = near ? PassVerdict::Counted : PassVerdict::Outlier;
        }
    }
}

void summarise(StepResult& result) {
    std::vector<double> mmPerS;
    double kmh = 0.0;
    double mph = 0.0;
    result.counted = 0;
    result.rejected = 0;
    for (const RecordedPass& pass : result.passes) {
        if (pass.verdict == PassVerdict::Counted) {
            mmPerS.push_back(pass.reading.mmPerS);
            kmh += pass.reading.kmh;
            mph += pass.reading.mph;
            ++result.counted;
        } else if (isRejected(pass.verdict)) {
            ++result.rejected;
        }
    }
    result.mmPerS = result.kmh = result.mph = result.spreadPercent = 0.0;
    if (result.status != StepStatus::Ok || result.counted == 0) {
        return;
    }
    const double n = static_cast<double>(result.counted);
    double sum = 0.0;
    for (const double value : mmPerS) {
        sum += value;
    }
    result.mmPerS = sum / n;
    result.kmh = kmh / n;
    result.mph = mph / n;
    result.spreadPercent = spreadPercent(mmPerS);
}

} // namespace quendar::profiling
