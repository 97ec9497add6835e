#pragma once
// The report of read logs on A4 pages: title and date, the files with their logging periods, the
// speed chart, the histogram and the statistics table, each page numbered. The same pages go to
// a PDF file or to a printer.

#include "log/log_reader.h"

#include <QDateTime>
#include <QString>

#include <vector>

class QPagedPaintDevice;

namespace quendar {

/// Draws the report of `logs`, made at `made`, onto `device` (a PDF writer or a printer), which
/// is set to A4 portrait. Returns the number of pages, or 0 when the device cannot be drawn on.
int paintReport(const std::vector<NamedLog>& logs, QPagedPaintDevice& device,
                const QDateTime& made);

/// Writes the report of `logs` as a PDF file, whole or not at all; false if it cannot be written.
[[nodiscard]] bool saveReportPdf(const std::vector<NamedLog>& logs, const QString& path,
                                 const QDateTime& made = QDateTime::currentDateTime());

} // namespace quendar
