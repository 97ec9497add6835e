// Time to open a log of 100,000 measurements in the viewer, chart included, and what the chart's
// options change: every point against the peak-keeping reduction, points replaced at once against
// appended one by one. Prints the median of several runs per step; run it on an idle machine.
// Then the cost of following a log that grows by one measurement a second, as a share of one
// core, for a short and a long session: `quendar-bench-viewer [SECONDS]` (default 20 each).

#include "log/log_format.h"
#include "log/log_reader.h"
#include "log/log_statistics.h"
#include "platform/real_file_system.h"
#include "viewer/speed_charts.h"
#include "viewer/viewer_window.h"

#include <QApplication>
#include <QChart>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>

#include "viewer/live_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace quendar;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

double medianMs(const std::function<void()>& step) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char* what, double ms) {
    std::printf("%-58s %9.1f ms\n", what, ms);
}

std::string writeLog(const QString& path, int count) {
    std::mt19937 random(7);
    std::normal_distribution<float> speed(80.0f, 15.0f);
    std::string bytes = logStartLine(DateTime{2026, 12, 12, 9, 0, 0}) + logHeaderLine();
    for (int i = 0; i < count; ++i) {
        const DateTime at{2026, 12, 12, 9 + i / 3600 % 14, i / 60 % 60, i % 60};
        bytes += logDataLine(at, {"1:87", "Messung Originalgeschwindigkeit", 500, 1800.0f,
                                  std::max(0.0f, speed(random))});
    }
    bytes += logEndLine(DateTime{2026, 12, 12, 23, 0, 0});
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
    return bytes;
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The chart as the window builds it, but with the points appended one at a time.
QChart* appendedChart(const std::vector<NamedLog>& logs) {
    auto* chart = new QChart;
    auto* series = new QLineSeries;
    for (const LogMeasurement& m : logs.front().contents.measurements) {
        series->append(static_cast<double>(m.lineNumber), m.speedKmh);
    }
    chart->addSeries(series);
    chart->createDefaultAxes();
    return chart;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Follows a log that already holds `existing` measurements while one more is appended each
// second for `seconds`; returns the process's CPU time over the wall time, in percent. The
// window is shown and paints as it would on a desk; the appending is part of the figure.
double followCostPercent(FileSystem& files, const QString& path, int existing, int seconds) {
    (void)writeLog(path, existing);
    // writeLog ends the session; a live log has no end line yet.
    {
        QFile file(path);
        (void)file.open(QIODevice::ReadWrite);
        const qint64 size = file.size();
        const std::string end = logEndLine(DateTime{2026, 12, 12, 23, 0, 0});
        (void)file.resize(size - static_cast<qint64>(end.size()));
    }
    ViewerWindow window(files);
    window.resize(1100, 800);
    window.show();
    window.followFile(path);
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    const std::size_t before = window.logs().front().contents.measurements.size();

    int written = 0;
    QEventLoop loop;
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        QFile file(path);
        if (file.open(QIODevice::Append)) {
            const std::string line =
                logDataLine(DateTime{2026, 12, 13, 0, written / 60 % 60, written % 60},
                            {"1:87", "Messung Originalgeschwindigkeit", 500, 1800.0f,
                             70.0f + static_cast<float>(written % 20)});
            file.write(line.data(), static_cast<qint64>(line.size()));
            file.flush();
        }
        if (++written == seconds) {
            QTimer::singleShot(1500, &loop, &QEventLoop::quit);
            writer.stop();
        }
    });
    QElapsedTimer wall;
    wall.start();
    const double cpuStart = cpuSeconds();
    writer.start(1000);
    loop.exec();
    const double cpu = cpuSeconds() - cpuStart;
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    const std::size_t after = window.logs().front().contents.measurements.size();
    if (after != before + static_cast<std::size_t>(seconds)) {
        std::fprintf(stderr, "followed %zu new measurements, expected %d\n", after - before,
                     seconds);
    }
    return 100.0 * cpu / elapsed;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    RealFileSystem files;
    const QString path = dir.filePath(QStringLiteral("bench.log"));
    const int count = 100000;
    const std::string bytes = writeLog(path, count);
    std::printf("log of %d measurements, %zu bytes\n", count, bytes.size());

    std::vector<NamedLog> logs;
    report("read and parse the file", medianMs([&] {
               logs = {{"bench.log", readLogFile(files, path.toStdString())}};
           }));
    std::printf("peak RSS after reading: %ld KiB\n", peakRssKiB());
    if (logs.front().contents.measurements.size() != static_cast<std::size_t>(count)) {
        std::fprintf(stderr, "read %zu measurements, expected %d\n",
                     logs.front().contents.measurements.size(), count);
        return 1;
    }
    report("statistics per file and group",
           medianMs([&] { (void)fileStatistics(logs.front().contents.measurements); }));

    const QSize size(1200, 800);
    const auto chartStep = [&](const char* what, const std::function<QChart*()>& build) {
        report(what, medianMs([&] {
                   std::unique_ptr<QChart> chart(build());
                   (void)renderChart(*chart, size);
               }));
    };
    chartStep("chart: reduced to 2 x 1000 points, replaced at once, drawn",
              [&] { return buildSpeedChart(logs); });
    chartStep("chart: all 100,000 points, replaced at once, drawn", [&] {
        return buildSpeedChart(logs, SpeedChartOptions{0, false});
    });
    chartStep("chart: all 100,000 points, appended one by one, drawn",
              [&] { return appendedChart(logs); });
    chartStep("histogram, drawn", [&] { return buildHistogramChart(logs); });

    // The whole way: open the file in the window and paint the window once.
    report("window: open the file and paint everything", medianMs([&] {
               ViewerWindow window(files);
               window.resize(1100, 800);
               window.show();
               (void)window.openFiles({path}, false);
               (void)window.grab();
           }));
    std::printf("peak RSS: %ld KiB\n", peakRssKiB());

    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QString live = dir.filePath(QStringLiteral("live.log"));
    for (const int existing : {60, 3600}) {
        const double percent = followCostPercent(files, live, existing, seconds);
        std::printf("follow: %5d measurements + 1 a second for %d s: %6.2f %% of a core\n",
                    existing, seconds, percent);
    }
    return 0;
}
