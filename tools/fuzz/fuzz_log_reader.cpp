// Fuzzes the log reader: the input is a whole log file. Every line is read as exactly one of
// structure, measurement or skipped line; line numbers rise; every measurement is finite, not
// negative, and written back with the log's own number form gives the very line it came from
// (in Windows-1252, as a UTF-8 line is read), so no number is ever read as another. Reading the
// file in two pieces split anywhere gives the same.

#include "core/format.h"
#include "core/text.h"
#include "fuzz_common.h"
#include "log/log_export.h"
#include "log/log_format.h"
#include "log/log_reader.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::fuzz {
namespace {

// Lines end with CR LF, LF or CR alone.
std::vector<std::string_view> linesOf(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t stop = bytes.find_first_of("\r\n", start);
        const std::size_t end = stop == std::string_view::npos ? bytes.size() : stop;
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
        if (end < bytes.size() && bytes[end] == '\r' && start < bytes.size() &&
            bytes[start] == '\n') {
            ++start;
        }
    }
    return lines;
}

std::string writtenBack(const LogMeasurement& m) {
    const std::string sep(1, kLogFieldSeparator);
    return logDateText(m.stamp) + sep + logTimeText(m.stamp) + sep + m.scale + sep + m.method +
           sep + formatFixed(m.distanceCm(), 1, kExportComma) + sep +
           formatFixed(m.timeMs, 1, kExportComma) + sep + formatFixed(m.speedKmh, 1, kExportComma);
}

void run(std::string_view bytes) {
    const LogContents log = readLog(bytes);
    const std::vector<std::string_view> lines = linesOf(bytes);
    FUZZ_CHECK(log.lineCount == lines.size());
    if (bytes.size() > 1) {
        LogStreamReader pieces;
        pieces.feed(bytes.substr(0, bytes.size() / 2));
        pieces.feed(bytes.substr(bytes.size() / 2));
        const LogContents again = pieces.finish();
        FUZZ_CHECK(again.lineCount == log.lineCount && again.skipped == log.skipped &&
                   again.measurements.size() == log.measurements.size());
    }
    if (log.status == LogReadStatus::NotALog) {
        FUZZ_CHECK(log.measurements.empty() && log.skipped.empty() && log.sessions.empty());
        return;
    }
    FUZZ_CHECK(log.status == LogReadStatus::Ok);
    FUZZ_CHECK(log.measurements.size() + log.skippedCount() <= lines.size());
    FUZZ_CHECK(log.skipped.size() <= kListedSkippedLines);

    std::size_t previous = 0;
    for (const LogMeasurement& m : log.measurements) {
        FUZZ_CHECK(m.lineNumber > previous && m.lineNumber <= lines.size());
        previous = m.lineNumber;
        FUZZ_CHECK(m.session < log.sessions.size());
        for (const double v : {m.distanceCm(), m.timeMs, m.speedKmh}) {
            FUZZ_CHECK(std::isfinite(v) && v >= 0.0);
        }
        std::string_view line = lines[m.lineNumber - 1];
        if (m.lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) {
            line.remove_prefix(3);
        }
        const std::string back = writtenBack(m);
        FUZZ_CHECK(back == line || back == utf8ToCp1252(line));
    }
    previous = 0;
    for (const SkippedLogLine& s : log.skipped) {
        FUZZ_CHECK(s.lineNumber > previous && s.lineNumber <= lines.size());
        previous = s.lineNumber;
        FUZZ_CHECK(!logLineFaultText(s.fault).empty());
        // A start or end line is skipped only for its date and time (or its length).
        const std::string_view line = lines[s.lineNumber - 1];
        if (line.starts_with(kLogStartPrefix) && s.fault != LogLineFault::TooLong) {
            FUZZ_CHECK(s.fault == LogLineFault::BadStartLine);
        }
    }
    // The exports take whatever the reader gives.
    const std::vector<NamedLog> named = {{"fuzz.log", log}};
    FUZZ_CHECK(!measurementsCsv(named).empty());
    FUZZ_CHECK(!summaryText(named).empty());
}

} // namespace
} // namespace quendar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quendar::fuzz::run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
