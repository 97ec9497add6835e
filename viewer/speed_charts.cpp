#include "viewer/speed_charts.h"

#include "log/log_statistics.h"
#include "viewer/save_file.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QByteArray>
#include <QChart>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QList>
#include <QLocale>
#include <QPainter>
#include <QPointF>
#include <QSvgGenerator>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace quendar {

namespace {

std::vector<double> speedsOf(const NamedLog& log) {
    std::vector<double> speeds;
    speeds.reserve(log.contents.measurements.size());
    for (const LogMeasurement& m : log.contents.measurements) {
        speeds.push_back(m.speedKmh);
    }
    return speeds;
}

QChart* newChart(const QString& title, bool animations) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setAnimationOptions(animations ? QChart::SeriesAnimations : QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setBackgroundBrush(Qt::white);
    // Axis labels with a decimal comma, as everywhere else.
    chart->setLocale(QLocale(QLocale::German, QLocale::Germany));
    chart->setLocalizeNumbers(true);
    return chart;
}

// The chart is laid out for its size before it is drawn; a scene of its own keeps it apart from
// any view that shows it.
void drawChart(QChart& chart, QSize size, QPainter& painter) {
    QGraphicsScene* previous = chart.scene();
    if (previous != nullptr) {
        previous->removeItem(&chart);
    }
    QGraphicsScene scene;
    scene.addItem(&chart);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    chart.setGeometry(area);
    scene.setSceneRect(area);
    chart.layout()->activate();
    QCoreApplication::sendPostedEvents();
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, area, area);
    scene.removeItem(&chart);
    if (previous != nullptr) {
        previous->addItem(&chart);
    }
}

} // namespace

QChart* newStyledChart(const QString& title) {
    return newChart(title, false);
}

QColor seriesColor(std::size_t index) {
    static constexpr std::array<QRgb, 6> kColors = {0x1f5fbf, 0xd94f00, 0x2e9a3a,
                                                    0x9a2ebf, 0xbf9a00, 0x00a0a8};
    return QColor::fromRgb(kColors[index % kColors.size()]);
}

QChart* buildSpeedChart(const std::vector<NamedLog>& logs, const SpeedChartOptions& options) {
    QChart* chart = newChart(QStringLiteral("Geschwindigkeit je Messung"), options.animations);
    QAbstractAxis* xAxis = nullptr;
    if (options.timeOfDay) {
        auto* timeAxis = new QDateTimeAxis;
        timeAxis->setTitleText(QStringLiteral("Uhrzeit"));
        timeAxis->setFormat(QStringLiteral("HH:mm"));
        xAxis = timeAxis;
    } else {
        auto* numberAxis = new QValueAxis;
        numberAxis->setTitleText(QStringLiteral("Messung"));
        numberAxis->setLabelFormat(QStringLiteral("%.0f"));
        xAxis = numberAxis;
    }
    auto* yAxis = new QValueAxis;
    yAxis->setTitleText(QStringLiteral("Geschwindigkeit in km/h"));
    yAxis->setLabelFormat(QStringLiteral("%.1f"));
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    for (std::size_t i = 0; i < logs.size(); ++i) {
        auto* series = new QLineSeries;
        series->setName(QString::fromStdString(logs[i].name));
        QPen pen(seriesColor(i));
        pen.setWidthF(2.0);
        series->setPen(pen);
        chart->addSeries(series);
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
    }
    (void)updateSpeedChart(*chart, logs, options);
    return chart;
}

bool updateSpeedChart(QChart& chart, const std::vector<NamedLog>& logs,
                      const SpeedChartOptions& options) {
    const QList<QAbstractSeries*> all = chart.series();
    const QList<QAbstractAxis*> xAxes = chart.axes(Qt::Horizontal);
    const QList<QAbstractAxis*> yAxes = chart.axes(Qt::Vertical);
    if (static_cast<std::size_t>(all.size()) != logs.size() || xAxes.size() != 1 ||
        yAxes.size() != 1) {
        return false;
    }
    auto* xAxis = qobject_cast<QValueAxis*>(xAxes.front());
    auto* timeAxis = qobject_cast<QDateTimeAxis*>(xAxes.front());
    auto* yAxis = qobject_cast<QValueAxis*>(yAxes.front());
    if ((options.timeOfDay ? timeAxis == nullptr : xAxis == nullptr) || yAxis == nullptr) {
        return false;
    }
    // Times of day on one fixed day, so that sessions of several days share the axis.
    const auto timeOf = [](const LogMeasurement& m) {
        return static_cast<double>(QDateTime(QDate(2000, 1, 1), QTime(m.stamp.hour, m.stamp.minute,
                                                                      std::min(m.stamp.second, 59)))
                                       .toMSecsSinceEpoch());
    };
    double earliest = std::numeric_limits<double>::infinity();
    double latest = -std::numeric_limits<double>::infinity();
    double top = 0.0;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        auto* series = qobject_cast<QLineSeries*>(all[static_cast<qsizetype>(i)]);
        if (series == nullptr) {
            return false;
        }
    }
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const std::vector<double> speeds = speedsOf(logs[i]);
        const std::vector<SeriesPoint> points = speedSeries(speeds, options.reduceBuckets);
        QList<QPointF> qpoints;
        qpoints.reserve(static_cast<qsizetype>(points.size()));
        const std::vector<LogMeasurement>& measurements = logs[i].contents.measurements;
        for (const SeriesPoint& p : points) {
            double x = p.x;
            if (options.timeOfDay) {
                // Point x is the 1-based measurement number.
                x = timeOf(measurements[static_cast<std::size_t>(p.x) - 1]);
                earliest = std::min(earliest, x);
                latest = std::max(latest, x);
            }
            qpoints.append(QPointF(x, p.y));
            top = std::max(top, p.y);
        }
        longest = std::max(longest, speeds.size());
        // All points at once: one change signal instead of one per point.
        static_cast<QLineSeries*>(all[static_cast<qsizetype>(i)])->replace(qpoints);
    }
    // The ranges are set once, after every series is in. Measurement numbers are whole: the
    // ticks step by a round whole number from 1 on.
    if (options.timeOfDay) {
        if (earliest > latest) {
            earliest = timeOf(LogMeasurement{});
            latest = earliest;
        }
        // At least a minute, so that a single measurement has an axis around it.
        const double minute = 60.0 * 1000.0;
        timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(earliest)),
                           QDateTime::fromMSecsSinceEpoch(
                               static_cast<qint64>(std::max(latest, earliest + minute))));
    } else {
        const double last = std::max<double>(2.0, static_cast<double>(longest));
        xAxis->setRange(1.0, last);
        xAxis->setTickType(QValueAxis::TicksDynamic);
        xAxis->setTickAnchor(0.0);
        xAxis->setTickInterval(std::max(1.0, chooseHistogramBins(0.0, last, 10).width));
    }
    yAxis->setRange(0.0, top > 0.0 ? top * 1.05 : 1.0);
    yAxis->applyNiceNumbers();
    return true;
}

QChart* buildHistogramChart(const std::vector<NamedLog>& logs) {
    QChart* chart = newChart(QStringLiteral("Verteilung der Geschwindigkeiten"), false);
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> speeds;
    for (const NamedLog& log : logs) {
        speeds.push_back(speedsOf(log));
        for (const double v : speeds.back()) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    if (low > high) {
        return chart;
    }
    const HistogramBins bins = chooseHistogramBins(low, high, 20);
    auto* series = new QBarSeries;
    std::size_t tallest = 0;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        auto* set = new QBarSet(QString::fromStdString(logs[i].name));
        set->setColor(seriesColor(i));
        for (const std::size_t count : histogramCounts(speeds[i], bins)) {
            set->append(static_cast<double>(count));
            tallest = std::max(tallest, count);
        }
        series->append(set);
    }
    chart->addSeries(series);
    QStringList labels;
    for (std::size_t b = 0; b < bins.count; ++b) {
        const double from = bins.start + static_cast<double>(b) * bins.width;
        labels << QString::number(from, 'g', 6).replace(QLatin1Char('.'), QLatin1Char(','));
    }
    auto* xAxis = new QBarCategoryAxis;
    xAxis->append(labels);
    xAxis->setTitleText(QStringLiteral("Geschwindigkeit in km/h (ab)"));
    auto* yAxis = new QValueAxis;
    yAxis->setTitleText(QStringLiteral("Anzahl"));
    yAxis->setLabelFormat(QStringLiteral("%.0f"));
    yAxis->setRange(0.0, std::max<double>(1.0, static_cast<double>(tallest)));
    yAxis->applyNiceNumbers();
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    series->attachAxis(xAxis);
    series->attachAxis(yAxis);
    return chart;
}

void paintChart(QChart& chart, QSize size, QPainter& painter) {
    drawChart(chart, size, painter);
}

QImage renderChart(QChart& chart, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawChart(chart, size, painter);
    painter.end();
    return image;
}

QChart* buildChart(ChartKind kind, const std::vector<NamedLog>& logs) {
    return kind == ChartKind::Speed ? buildSpeedChart(logs) : buildHistogramChart(logs);
}

bool saveChartPng(QChart& chart, const QString& path, QSize size) {
    const QImage image = renderChart(chart, size);
    // Encoded in memory first: a write that fails inside libpng jumps out of Qt's encoder and
    // leaks the image it was converting, and a full disk is our own write's error anyway.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return false;
    }
    return saveWhole(path, [&](QIODevice& file) { return file.write(png) == png.size(); });
}

bool saveChartSvg(QChart& chart, const QString& path, const QString& title, QSize size) {
    return saveWhole(path, [&](QIODevice& file) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title);
        QPainter painter;
        if (!painter.begin(&svg)) {
            return false;
        }
        drawChart(chart, size, painter);
        return painter.end();
    });
}

bool saveSpeedChartPng(const std::vector<NamedLog>& logs, const QString& path, QSize size) {
    std::unique_ptr<QChart> chart(buildSpeedChart(logs));
    return saveChartPng(*chart, path, size);
}

bool saveSpeedChartSvg(const std::vector<NamedLog>& logs, const QString& path, QSize size) {
    std::unique_ptr<QChart> chart(buildSpeedChart(logs));
    return saveChartSvg(*chart, path, QStringLiteral("Quendar Auswertung"), size);
}

} // namespace quendar
