// Fuzzes the log reader: the input is a whole log file. Every line is read as exactly one of
// structure, measurement or skipped line; line numbers rise; every measurement is finite, not
// negative, and written back with the log's own number form gives the very line it came from, so
// no number is ever read as another.

#include "core/format.h"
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

std::vector<std::string_view> linesOf(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        std::string_view line = bytes.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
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
    if (log.status == LogReadStatus::NotALog) {
        FUZZ_CHECK(log.measurements.empty() && log.skipped.empty() && log.sessions.empty());
        for (const std::string_view line : lines) {
            FUZZ_CHECK(!line.starts_with(kLogStartPrefix) && !line.starts_with(kLogEndPrefix));
        }
        return;
    }
    FUZZ_CHECK(log.status == LogReadStatus::Ok);
    FUZZ_CHECK(log.measurements.size() + log.skipped.size() <= lines.size());

    std::size_t previous = 0;
    for (const LogMeasurement& m : log.measurements) {
        FUZZ_CHECK(m.lineNumber > previous && m.lineNumber <= lines.size());
        previous = m.lineNumber;
        FUZZ_CHECK(m.session < log.sessions.size());
        for (const double v : {m.distanceCm(), m.timeMs, m.speedKmh}) {
            FUZZ_CHECK(std::isfinite(v) && v >= 0.0);
        }
        FUZZ_CHECK(writtenBack(m) == lines[m.lineNumber - 1]);
    }
    previous = 0;
    for (const SkippedLogLine& s : log.skipped) {
        FUZZ_CHECK(s.lineNumber > previous && s.lineNumber <= lines.size());
        previous = s.lineNumber;
        FUZZ_CHECK(!logLineFaultText(s.fault).empty());
        const std::string_view line = lines[s.lineNumber - 1];
        FUZZ_CHECK(!line.starts_with(kLogStartPrefix) && !line.starts_with(kLogEndPrefix));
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
