#pragma once
// The two charts of read logs, speed per measurement and a histogram of the speeds, one series
// (or bar set) per file, and their PNG and SVG exports.

#include "log/log_reader.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstddef>
#include <vector>

class QChart;

namespace quendar {

/// How the speed chart is built; the defaults are what the window uses.
struct SpeedChartOptions {
    /// Each series keeps at most 2 * reduceBuckets points, every peak included; 0 keeps all.
    std::size_t reduceBuckets = 1000;
    /// Chart animations (off: the chart is drawn at once).
    bool animations = false;
    /// The x axis shows each measurement's time of day instead of its number.
    bool timeOfDay = false;
};

/// The colour of the series of the `index`-th file.
[[nodiscard]] QColor seriesColor(std::size_t index);

/// Speed over measurement number (or time of day), one line series per file, named after the file.
/// The caller owns the chart.
[[nodiscard]] QChart* buildSpeedChart(const std::vector<NamedLog>& logs,
                                      const SpeedChartOptions& options = {});

/// Puts the speeds of `logs` into `chart`, a speed chart built for as many logs, keeping the
/// chart itself; false, with nothing changed, when its series do not match the logs.
bool updateSpeedChart(QChart& chart, const std::vector<NamedLog>& logs,
                      const SpeedChartOptions& options = {});

/// How many speeds fall into each round-width speed range, one bar set per file. The caller owns
/// the chart.
[[nodiscard]] QChart* buildHistogramChart(const std::vector<NamedLog>& logs);

/// Lays `chart` out at `size` and draws it onto a white image of that size.
[[nodiscard]] QImage renderChart(QChart& chart, QSize size);

/// The default size of exported charts, in pixels.
inline constexpr QSize kExportSize{1200, 800};

/// Writes the speed chart of `logs` as a PNG file; false if the file cannot be written.
[[nodiscard]] bool saveSpeedChartPng(const std::vector<NamedLog>& logs, const QString& path,
                                     QSize size = kExportSize);

/// Writes the speed chart of `logs` as an SVG file; false if the file cannot be written.
[[nodiscard]] bool saveSpeedChartSvg(const std::vector<NamedLog>& logs, const QString& path,
                                     QSize size = kExportSize);

} // namespace quendar
