#include "viewer/report.h"

#include "core/text.h"
#include "log/log_export.h"
#include "viewer/save_file.h"
#include "viewer/speed_charts.h"

#include <QChart>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <functional>
#include <memory>

namespace quendar {

namespace {

QString utf8(const std::string& text) {
    return QString::fromStdString(text);
}

// One thing on a page: its height in device pixels, and how it is drawn at a top edge.
struct Block {
    double height = 0.0;
    std::function<void(QPainter&, double top)> draw;
    bool newPage = false; ///< starts a page of its own
};

// Lays the blocks out top to bottom, page after page, and draws them when `painter` is given;
// returns the number of pages.
int flow(const std::vector<Block>& blocks, double pageHeight, QPainter* painter,
         QPagedPaintDevice* device, const std::function<void(QPainter&, int)>& footer) {
    int pages = 1;
    double y = 0.0;
    for (const Block& block : blocks) {
        if ((block.newPage && y > 0.0) || (y > 0.0 && y + block.height > pageHeight)) {
            if (painter != nullptr) {
                footer(*painter, pages);
                device->newPage();
            }
            ++pages;
            y = 0.0;
        }
        if (painter != nullptr) {
            block.draw(*painter, y);
        }
        y += block.height;
    }
    if (painter != nullptr) {
        footer(*painter, pages);
    }
    return pages;
}

} // namespace

int paintReport(const std::vector<NamedLog>& logs, QPagedPaintDevice& device,
                const QDateTime& made) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(18, 15, 18, 15), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&device)) {
        return 0;
    }
    const QRect page = device.pageLayout().paintRectPixels(device.logicalDpiY());
    const double width = page.width();
    const double dpi = device.logicalDpiY();
    const auto points = [dpi](double pt) { return pt * dpi / 72.0; };

    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(static_cast<int>(points(9.5)));
    QFont bold = body;
    bold.setBold(true);
    QFont title = bold;
    title.setPixelSize(static_cast<int>(points(16)));
    QFont small = body;
    small.setPixelSize(static_cast<int>(points(8)));
    const double line = QFontMetricsF(body, &device).lineSpacing();
    const double footerHeight = QFontMetricsF(small, &device).lineSpacing() * 2;
    const double pageHeight = page.height() - footerHeight;

    std::vector<Block> blocks;
    const auto text = [&](const QString& t, const QFont& font, double height) {
        blocks.push_back({height, [&painter, t, font, width](QPainter& p, double top) {
                              (void)painter;
                              p.setFont(font);
                              p.drawText(QRectF(0, top, width, 10000),
                                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, t);
                          }});
    };
    text(QStringLiteral("Quendar Auswertung – Bericht"), title,
         QFontMetricsF(title, &device).lineSpacing() * 1.3);
    text(QStringLiteral("Erstellt am %1").arg(made.toString(QStringLiteral("dd.MM.yyyy, HH:mm"))),
         body, line * 2);
    text(QStringLiteral("Dateien und Speicherungen"), bold, line * 1.4);
    for (const NamedLog& log : logs) {
        const LogContents& c = log.contents;
        text(QStringLiteral("%1: %2 Messungen, %3 übersprungene Zeilen")
                 .arg(utf8(log.name))
                 .arg(c.measurements.size())
                 .arg(c.skippedCount()),
             bold, line);
        for (std::size_t i = 0; i < c.sessions.size(); ++i) {
            const LogSession& s = c.sessions[i];
            const QString from = s.startStamp.empty() ? QStringLiteral("ohne Startzeile")
                                                      : utf8(cp1252ToUtf8(s.startStamp));
            const QString to =
                s.ended ? utf8(cp1252ToUtf8(s.endStamp)) : QStringLiteral("ohne Endzeile");
            text(QStringLiteral("    Speicherung %1: %2 bis %3").arg(i + 1).arg(from, to), body,
                 line);
        }
    }
    blocks.push_back({line, [](QPainter&, double) {}});

    // The charts are laid out at a screen size and scaled onto the page, so their fonts and
    // lines keep the proportions they have on screen.
    const QSize chartSize(1200, 760);
    const double chartHeight = width * chartSize.height() / chartSize.width();
    const auto chart = [&](ChartKind kind, bool newPage) {
        auto owned = std::shared_ptr<QChart>(buildChart(kind, logs));
        blocks.push_back({chartHeight + line,
                          [owned, chartSize, width](QPainter& p, double top) {
                              p.save();
                              p.translate(0, top);
                              p.scale(width / chartSize.width(), width / chartSize.width());
                              paintChart(*owned, chartSize, p);
                              p.restore();
                          },
                          newPage});
    };
    // The speed chart under the list of files; the histogram and the statistics each begin a
    // page, so a reader finds them at the same place in every report.
    chart(ChartKind::Speed, false);
    chart(ChartKind::Histogram, true);

    // The statistics table: file, scale and method share the left part, the figures the right.
    const std::vector<StatisticsRow> rows = statisticsRows(logs);
    const std::array<double, 9> share = {0.16, 0.08, 0.22, 0.07, 0.09, 0.1, 0.09, 0.09, 0.1};
    const double rowHeight = line * 2.3;
    const auto tableRow = [&](const QStringList& cells, const QFont& font, bool rule) {
        blocks.push_back({rowHeight, [cells, font, share, width, rule](QPainter& p, double top) {
                              p.setFont(font);
                              double x = 0.0;
                              for (int c = 0; c < cells.size(); ++c) {
                                  const double w = width * share[static_cast<std::size_t>(c)];
                                  const Qt::Alignment align =
                                      (c >= 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
                                  p.drawText(QRectF(x + 4, top, w - 8, 10000),
                                             align | Qt::TextWordWrap, cells[c]);
                                  x += w;
                              }
                              if (rule) {
                                  p.drawLine(QPointF(0, top - 2), QPointF(width, top - 2));
                              }
                          }});
    };
    blocks.push_back({line * 1.4,
                      [&painter, bold, width](QPainter& p, double top) {
                          (void)painter;
                          p.setFont(bold);
                          p.drawText(QRectF(0, top, width, 10000), Qt::AlignLeft | Qt::AlignTop,
                                     QStringLiteral("Statistik"));
                      },
                      true});
    QStringList titles;
    for (const std::string_view t : kStatisticsColumns) {
        titles << QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    }
    tableRow(titles, bold, false);
    for (const StatisticsRow& row : rows) {
        QStringList cells = {utf8(row.file), utf8(row.scale), utf8(row.method)};
        for (const std::string& cell : statisticsCells(row.speeds, kExportComma)) {
            cells << utf8(cell);
        }
        tableRow(cells, small, true);
    }

    const auto noFooter = [](QPainter&, int) {};
    const int pages = flow(blocks, pageHeight, nullptr, nullptr, noFooter);
    const auto footer = [&](QPainter& p, int number) {
        p.setFont(small);
        p.drawText(QRectF(0, page.height() - footerHeight / 2, width, footerHeight / 2),
                   Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("Seite %1 von %2").arg(number).arg(pages));
    };
    flow(blocks, pageHeight, &painter, &device, footer);
    painter.end();
    return pages;
}

bool saveReportPdf(const std::vector<NamedLog>& logs, const QString& path, const QDateTime& made) {
    return saveWhole(path, [&](QIODevice& file) {
        QPdfWriter pdf(&file);
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("Quendar Auswertung – Bericht"));
        pdf.setCreator(QStringLiteral("Quendar Auswertung"));
        return paintReport(logs, pdf, made) > 0;
    });
}

} // namespace quendar
