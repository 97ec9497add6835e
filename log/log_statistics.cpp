#include "log/log_statistics.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quendar {

std::optional<SpeedSummary> summarizeSpeeds(std::vector<double> values) {
    if (values.empty()) {
        return std::nullopt;
    }
    SpeedSummary summary;
    summary.count = values.size();
    std::sort(values.begin(), values.end());
    summary.minimum = values.front();
    summary.maximum = values.back();
    const std::size_t middle = values.size() / 2;
    summary.median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
    // Compensated summation: 100,000 speeds of one decimal add up without drift.
    double sum = 0.0;
    double lost = 0.0;
    for (const double v : values) {
        const double next = sum + v;
        lost += std::abs(sum) >= std::abs(v) ? (sum - next) + v : (v - next) + sum;
        sum = next;
    }
    summary.mean = (sum + lost) / static_cast<double>(values.size());
    if (values.size() > 1) {
        // Two passes: the squares of the deviations, not the difference of two large sums.
        double squares = 0.0;
        for (const double v : values) {
            squares += (v - summary.mean) * (v - summary.mean);
        }
        summary.standardDeviation = std::sqrt(squares / static_cast<double>(values.size() - 1));
    }
    return summary;
}

FileStatistics fileStatistics(const std::vector<LogMeasurement>& measurements) {
    struct Group {
        const std::string* scale;
        const std::string* method;
        std::vector<double> speeds;
    };
    std::vector<Group> groups;
    std::vector<double> all;
    all.reserve(measurements.size());
    for (const LogMeasurement& m : measurements) {
        all.push_back(m.speedKmh);
        auto found = std::find_if(groups.begin(), groups.end(), [&m](const Group& g) {
            return *g.scale == m.scale && *g.method == m.method;
        });
        if (found == groups.end()) {
            groups.push_back({&m.scale, &m.method, {}});
            found = std::prev(groups.end());
        }
        found->speeds.push_back(m.speedKmh);
    }
    FileStatistics result;
    result.all = summarizeSpeeds(std::move(all));
    for (Group& g : groups) {
        result.groups.push_back({*g.scale, *g.method, *summarizeSpeeds(std::move(g.speeds))});
    }
    return result;
}

std::vector<SeriesPoint> speedSeries(const std::vector<double>& speeds, std::size_t buckets) {
    std::vector<SeriesPoint> points;
    const std::size_t n = speeds.size();
    if (buckets == 0 || n <= 2 * buckets) {
        points.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            points.push_back({static_cast<double>(i + 1), speeds[i]});
        }
        return points;
    }
    points.reserve(2 * buckets);
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t begin = b * n / buckets;
        const std::size_t end = (b + 1) * n / buckets;
        std::size_t low = begin;
        std::size_t high = begin;
        for (std::size_t i = begin; i < end; ++i) {
            if (speeds[i] < speeds[low]) {
                low = i;
            }
            if (speeds[i] > speeds[high]) {
                high = i;
            }
        }
        const std::size_t first = std::min(low, high);
        const std::size_t second = std::max(low, high);
        points.push_back({static_cast<double>(first + 1), speeds[first]});
        if (second != first) {
            points.push_back({static_cast<double>(second + 1), speeds[second]});
        }
    }
    return points;
}

HistogramBins chooseHistogramBins(double low, double high, std::size_t maxBins) {
    maxBins = std::max<std::size_t>(maxBins, 1);
    if (!std::isfinite(low) || !std::isfinite(high) || high < low) {
        return {};
    }
    const double span = std::max(high - low, 1e-9);
    // The bins of `candidate` width from the round value at or below `low` up to `high`.
    const auto binsOf = [low, high](double candidate) {
        double start = std::floor(low / candidate) * candidate;
        // Binary fractions can put the product a hair above low (13.1 / 0.1 * 0.1 is
        // 13.100000000000001), which would leave the smallest values outside every bin.
        if (start > low) {
            start -= candidate;
        }
        const auto count = static_cast<std::size_t>(std::floor((high - start) / candidate)) + 1;
        return HistogramBins{start, candidate, count};
    };
    // The smallest round width that needs no more than maxBins bins.
    const double width =
        std::pow(10.0, std::floor(std::log10(span / static_cast<double>(maxBins))));
    for (const double step : {1.0, 2.0, 5.0, 10.0, 20.0}) {
        const HistogramBins bins = binsOf(width * step);
        if (bins.count <= maxBins) {
            return bins;
        }
    }
    return binsOf(width * 50.0);
}

std::vector<std::size_t> histogramCounts(const std::vector<double>& values,
                                         const HistogramBins& bins) {
    std::vector<std::size_t> counts(bins.count, 0);
    for (const double v : values) {
        const double slot = std::floor((v - bins.start) / bins.width);
        if (slot >= 0.0 && slot < static_cast<double>(bins.count)) {
            ++counts[static_cast<std::size_t>(slot)];
        }
    }
    return counts;
}

} // namespace quendar
