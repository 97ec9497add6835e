#pragma once
// The exports of read logs: the measurements and the statistics table as CSV, either RFC 4180
// with dot decimals for scripts or the form German spreadsheet programs open with a double click
// (semicolons, decimal comma, UTF-8 with byte-order mark), and a short German text summary.

#include "core/format.h"
#include "log/log_reader.h"
#include "log/log_statistics.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quendar {

/// How the exports and the viewer write numbers from logs: rounded to nearest, never "-0".
inline constexpr FixedStyle kExportPoint{.point = '.', .keepMinusZero = false};
/// The same with the decimal comma, for the German texts.
inline constexpr FixedStyle kExportComma{.point = ',', .keepMinusZero = false};

/// The two kinds of CSV.
enum class CsvDialect {
    Rfc4180, ///< comma, dot decimals, yyyy-mm-dd dates, UTF-8 without byte-order mark
    German,  ///< semicolon, decimal comma, dd.mm.yyyy dates, UTF-8 with byte-order mark
};

/// One header line and one record per measurement of every log, in order: file, line, date,
/// time, scale, method, distance in cm, time in ms, speed in km/h and in mph. Fields quoted where
/// RFC 4180 needs it (for the dialect's separator), CR LF after every record.
[[nodiscard]] std::string measurementsCsv(const std::vector<NamedLog>& logs,
                                          CsvDialect dialect = CsvDialect::Rfc4180);

/// One row of the statistics table: all speeds of a file ("alle", "alle") or one (scale,
/// method) group of it. Texts in UTF-8.
struct StatisticsRow {
    std::string file;
    std::string scale;
    std::string method;
    SpeedSummary speeds;
};

/// The statistics table's column titles, with units.
inline constexpr std::array<std::string_view, 9> kStatisticsColumns = {
    "Datei",          "Maßstab",         "Messmethode",
    "Anzahl",         "Minimum in km/h", "Mittelwert in km/h",
    "Median in km/h", "Maximum in km/h", "Standardabweichung in km/h"};

/// The rows of the statistics table: per file with measurements its "alle" row, then its groups.
[[nodiscard]] std::vector<StatisticsRow> statisticsRows(const std::vector<NamedLog>& logs);

/// The six number cells of a row as the table shows them: the count whole, speeds with one
/// decimal, the mean with three as the main program shows it; "–" for a deviation of one value.
[[nodiscard]] std::array<std::string, 6> statisticsCells(const SpeedSummary& speeds,
                                                         const FixedStyle& style);

/// The statistics table as CSV in `dialect`, titles first; an undefined deviation is empty.
[[nodiscard]] std::string statisticsCsv(const std::vector<NamedLog>& logs, CsvDialect dialect);

/// A short German text (UTF-8, CR LF): per file its periods, measurements, skipped lines and the
/// statistics of all its speeds and of each (scale, method) group.
[[nodiscard]] std::string summaryText(const std::vector<NamedLog>& logs);

} // namespace quendar
