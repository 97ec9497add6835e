#pragma once
// The exports of read logs: the measurements as CSV (UTF-8, RFC 4180, dot decimals) for
// spreadsheets and scripts, and a short German text summary.

#include "core/format.h"
#include "log/log_reader.h"

#include <string>
#include <string_view>
#include <vector>

namespace quendar {

/// How the exports and the viewer write numbers from logs: rounded to nearest, never "-0".
inline constexpr FixedStyle kExportPoint{.point = '.', .keepMinusZero = false};
/// The same with the decimal comma, for the German texts.
inline constexpr FixedStyle kExportComma{.point = ',', .keepMinusZero = false};

/// One header line and one record per measurement of every log, in order: file, line, date
/// (yyyy-mm-dd), time, scale, method, distance in cm, time in ms, speed in km/h and in mph.
/// UTF-8 without byte-order mark, fields quoted where RFC 4180 needs it, CR LF after every record.
[[nodiscard]] std::string measurementsCsv(const std::vector<NamedLog>& logs);

/// A short German text (UTF-8, CR LF): per file its periods, measurements, skipped lines and the
/// statistics of all its speeds and of each (scale, method) group.
[[nodiscard]] std::string summaryText(const std::vector<NamedLog>& logs);

} // namespace quendar
