#include "log/log_export.h"

#include "core/format.h"
#include "core/text.h"
#include "log/log_format.h"
#include "log/log_statistics.h"

#include <charconv>
#include <cmath>

namespace quendar {

namespace {

constexpr std::string_view kCrLf = "\r\n";

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char separatorOf(CsvDialect dialect) {
    return dialect == CsvDialect::German ? ';' : ',';
}

// RFC 4180: a field holding the separator, a quote or a line break is quoted, quotes doubled.
// Both separators count, so a file is read right whichever way a program guesses.
std::string csvField(std::string_view text) {
    if (text.find_first_of(",;\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

// A text taken from a log file: a spreadsheet would run one starting with "=", "+", "-" or "@"
// as a formula, so such a text keeps a leading apostrophe, as spreadsheets write it themselves.
std::string csvText(std::string_view text) {
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos) {
        return csvField("'" + std::string(text));
    }
    return csvField(text);
}

std::string comma(double value, int decimals) {
    return formatFixed(value, decimals, kExportComma);
}

void appendSummaryLine(std::string& out, std::string_view label, const SpeedSummary& s) {
    out += "  ";
    out += label;
    out += ": ";
    out += std::to_string(s.count);
    out += s.count == 1 ? " Messung" : " Messungen";
    out += ", Minimum " + comma(s.minimum, 1);
    out += ", Mittelwert " + comma(s.mean, 3);
    out += ", Median " + comma(s.median, 2);
    out += ", Maximum " + comma(s.maximum, 1);
    out += ", Standardabweichung ";
    out += s.standardDeviation ? comma(*s.standardDeviation, 3) : std::string("–");
    out += " km/h";
    out += kCrLf;
}

} // namespace

std::string measurementsCsv(const std::vector<NamedLog>& logs, CsvDialect dialect) {
    const bool german = dialect == CsvDialect::German;
    const char sep = separatorOf(dialect);
    const FixedStyle& number = german ? kExportComma : kExportPoint;
    std::string out = german ? std::string(kByteOrderMark) : std::string();
    for (const std::string_view title :
         {"Datei", "Zeile", "Datum", "Zeit", "Maßstab", "Messmethode", "Messstrecke in cm",
          "Messzeit in ms", "Geschwindigkeit in km/h", "Geschwindigkeit in mph"}) {
        if (title != "Datei") {
            out += sep;
        }
        out += title;
    }
    out += kCrLf;
    for (const NamedLog& log : logs) {
        const std::string file = csvText(log.name);
        for (const LogMeasurement& m : log.contents.measurements) {
            out += file;
            out += sep;
            out += std::to_string(m.lineNumber);
            out += sep;
            out += german ? logDateText(m.stamp) : formatDate("%yyyy-%mm-%dd", m.stamp);
            out += sep;
            out += logTimeText(m.stamp);
            out += sep;
            out += csvText(cp1252ToUtf8(m.scale));
            out += sep;
            out += csvText(cp1252ToUtf8(m.method));
            out += sep;
            out += formatFixed(m.distanceCm(), 1, number);
            out += sep;
            out += formatFixed(m.timeMs, 1, number);
            out += sep;
            out += formatFixed(m.speedKmh, 1, number);
            out += sep;
            out += formatFixed(kmhToMph(m.speedKmh), 1, number);
            out += kCrLf;
        }
    }
    return out;
}

std::vector<StatisticsRow> statisticsRows(const std::vector<NamedLog>& logs) {
    std::vector<StatisticsRow> rows;
    for (const NamedLog& log : logs) {
        const FileStatistics stats = fileStatistics(log.contents.measurements);
        if (!stats.all) {
            continue;
        }
        rows.push_back({log.name, "alle", "alle", *stats.all});
        for (const GroupStatistics& g : stats.groups) {
            rows.push_back({log.name, cp1252ToUtf8(g.scale), cp1252ToUtf8(g.method), g.speeds});
        }
    }
    return rows;
}

std::array<std::string, 6> statisticsCells(const SpeedSummary& s, const FixedStyle& style) {
    return {std::to_string(s.count),
            formatFixed(s.minimum, 1, style),
            formatFixed(s.mean, 3, style),
            formatFixed(s.median, 1, style),
            formatFixed(s.maximum, 1, style),
            s.standardDeviation ? formatFixed(*s.standardDeviation, 1, style) : std::string("–")};
}

std::string statisticsCsv(const std::vector<NamedLog>& logs, CsvDialect dialect) {
    const bool german = dialect == CsvDialect::German;
    const char sep = separatorOf(dialect);
    std::string out = german ? std::string(kByteOrderMark) : std::string();
    for (std::size_t i = 0; i < kStatisticsColumns.size(); ++i) {
        out += i == 0 ? "" : std::string(1, sep);
        out += kStatisticsColumns[i];
    }
    out += kCrLf;
    for (const StatisticsRow& row : statisticsRows(logs)) {
        out += csvText(row.file);
        out += sep;
        out += csvText(row.scale);
        out += sep;
        out += csvText(row.method);
        std::array<std::string, 6> cells =
            statisticsCells(row.speeds, german ? kExportComma : kExportPoint);
        // A spreadsheet reads an empty cell as no value; a dash would be text in a number column.
        if (!row.speeds.standardDeviation) {
            cells[5].clear();
        }
        for (const std::string& cell : cells) {
            out += sep;
            out += cell;
        }
        out += kCrLf;
    }
    return out;
}

std::string summaryText(const std::vector<NamedLog>& logs) {
    std::string out;
    for (const NamedLog& log : logs) {
        const LogContents& c = log.contents;
        out += "Datei " + log.name;
        out += kCrLf;
        std::size_t open = 0;
        for (const LogSession& s : c.sessions) {
            open += s.ended ? 0 : 1;
        }
        out += "  " + std::to_string(c.sessions.size()) +
               (c.sessions.size() == 1 ? " Speicherung" : " Speicherungen");
        if (open > 0) {
            out += ", davon " + std::to_string(open) + " ohne Endzeile";
        }
        out += ", " + std::to_string(c.measurements.size()) +
               (c.measurements.size() == 1 ? " Messung" : " Messungen");
        out += ", " + std::to_string(c.skippedCount()) +
               (c.skippedCount() == 1 ? " übersprungene Zeile" : " übersprungene Zeilen");
        out += kCrLf;
        const FileStatistics stats = fileStatistics(c.measurements);
        if (stats.all) {
            appendSummaryLine(out, "Alle", *stats.all);
        }
        for (const GroupStatistics& g : stats.groups) {
            appendSummaryLine(out, cp1252ToUtf8(g.scale) + ", " + cp1252ToUtf8(g.method), g.speeds);
        }
        for (const SkippedLogLine& s : c.skipped) {
            out += "  Zeile " + std::to_string(s.lineNumber) + " übersprungen: ";
            out += logLineFaultText(s.fault);
            out += kCrLf;
        }
        if (c.unlistedSkipped > 0) {
            out += "  und " + std::to_string(c.unlistedSkipped) + " weitere übersprungene Zeilen";
            out += kCrLf;
        }
    }
    return out;
}

} // namespace quendar
