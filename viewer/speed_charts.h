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
class QPainter;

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

/// An empty chart in the programs' one look (white, legend below, German number labels), without
/// animations. The caller owns it.
[[nodiscard]] QChart* newStyledChart(const QString& title);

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

/// The two charts.
enum class ChartKind { Speed, Histogram };

/// The chart of `kind` for `logs`. The caller owns the chart.
[[nodiscard]] QChart* buildChart(ChartKind kind, const std::vector<NamedLog>& logs);

/// Lays `chart` out at `size` and draws it with `painter` at the painter's origin.
void paintChart(QChart& chart, QSize size, QPainter& painter);

/// Lays `chart` out at `size` and draws it onto a white image of that size.
[[nodiscard]] QImage renderChart(QChart& chart, QSize size);

/// The default size of exported charts, in pixels.
inline constexpr QSize kExportSize{1200, 800};

/// Writes `chart` at `size` as a PNG file, whole or not at all; false if it cannot be written.
[[nodiscard]] bool saveChartPng(QChart& chart, const QString& path, QSize size = kExportSize);

/// Writes `chart` at `size` as an SVG file titled `title`, whole or not at all; false if it
/// cannot be written.
[[nodiscard]] bool saveChartSvg(QChart& chart, const QString& path, const QString& title,
                                QSize size = kExportSize);

/// Writes the speed chart of `logs` as a PNG file; false if the file cannot be written.
[[nodiscard]] bool saveSpeedChartPng(const std::vector<NamedLog>& logs, const QString& path,
                                     QSize size = kExportSize);

/// Writes the speed chart of `logs` as an SVG file; false if the file cannot be written.
[[nodiscard]] bool saveSpeedChartSvg(const std::vector<NamedLog>& logs, const QString& path,
                                     QSize size = kExportSize);

} // namespace quendar
