#pragma once
// Speed statistics of read logs: per file and per (scale, method) group, and the data behind the
// speed chart and the histogram.

#include "log/log_reader.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quendar {

/// Count, minimum, mean, median, maximum and standard deviation of a set of speeds.
struct SpeedSummary {
    std::size_t count = 0;
    double minimum = 0.0;
    double mean = 0.0;
    double median = 0.0; ///< the middle value, or the mean of the two middle values
    double maximum = 0.0;
    /// The sample standard deviation (divisor count - 1); none for a single value.
    std::optional<double> standardDeviation;
};

/// The summary of `values`; none when `values` is empty.
[[nodiscard]] std::optional<SpeedSummary> summarizeSpeeds(std::vector<double> values);

/// The speeds of one (scale, method) pair. Labels are Windows-1252 bytes as in the log.
struct GroupStatistics {
    std::string scale;
    std::string method;
    SpeedSummary speeds;
};

/// The speeds of one file: all of them, and each (scale, method) pair in the order it first
/// appears in the file.
struct FileStatistics {
    std::optional<SpeedSummary> all;
    std::vector<GroupStatistics> groups;
};

/// Statistics of the measurements of one file.
[[nodiscard]] FileStatistics fileStatistics(const std::vector<LogMeasurement>& measurements);

/// One point of a chart series: x is the 1-based measurement number, y the speed.
struct SeriesPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const SeriesPoint&, const SeriesPoint&) = default;
};

/// The speeds as points 1..n. With more than 2 * `buckets` values (and `buckets` > 0) the series
/// is cut into `buckets` runs of equal length and each run keeps its lowest and highest point,
/// in their order, so a drawn line keeps every peak while holding at most 2 * `buckets` points.
[[nodiscard]] std::vector<SeriesPoint> speedSeries(const std::vector<double>& speeds,
                                                   std::size_t buckets);

/// Bins of equal width for a histogram: [start + i * width, start + (i + 1) * width).
struct HistogramBins {
    double start = 0.0;
    double width = 1.0;
    std::size_t count = 1;
};

/// Bins covering [low, high] with a round width (1, 2 or 5 times a power of ten) and at most
/// `maxBins` bins (at least 1).
[[nodiscard]] HistogramBins chooseHistogramBins(double low, double high, std::size_t maxBins);

/// How many of `values` fall into each bin; values outside all bins are not counted.
[[nodiscard]] std::vector<std::size_t> histogramCounts(const std::vector<double>& values,
                                                       const HistogramBins& bins);

} // namespace quendar
