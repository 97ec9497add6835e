#include "log_check.h"

#include "core/format.h"
#include "log/log_format.h"
#include "log/log_reader.h"

#include <algorithm>
#include <vector>

namespace quendar::soak {
namespace {

// Columns 3 to 7 of a data line as the writer puts them down: the numbers come back from the
// reader as exactly the written one-decimal values, so they are written again unchanged.
std::string fieldsAfterTheTime(const LogMeasurement& m) {
    const auto number = [](double value) { return formatFixed(value, 1, kDecimalComma); };
    std::string text = m.scale;
    for (const std::string& field :
         {m.method, number(m.distanceCm()), number(m.timeMs), number(m.speedKmh)}) {
        text += kLogFieldSeparator;
        text += field;
    }
    return text;
}

// The 1-based number of the first line that does not end in CR LF; 0 if every line does.
std::size_t firstLineWithoutCrLf(const std::string& text) {
    std::size_t line = 1;
    for (std::size_t pos = 0; pos < text.size(); ++line) {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string::npos || lf == 0 || text[lf - 1] != '\r') {
            return line;
        }
        pos = lf + 1;
    }
    return 0;
}

// Far beyond any soak run's log; the check reads the whole file to see every line end.
constexpr std::size_t kCheckedLogLimit = std::size_t{256} * 1024 * 1024;

} // namespace

LogCheck checkLog(FileSystem& files, const std::filesystem::path& path, std::istream& expected) {
    LogCheck result;
    const std::optional<std::string> bytes = files.readFile(path, kCheckedLogLimit);
    if (!bytes) {
        result.problem = "log file cannot be read";
        return result;
    }
    // The reader takes LF line ends too; the program must write CR LF.
    if (const std::size_t line = firstLineWithoutCrLf(*bytes); line != 0) {
        result.problem = bytes->ends_with("\r\n")
                             ? "line " + std::to_string(line) + " does not end with CR LF"
                             : "last line does not end with CR LF";
        return result;
    }
    const LogContents log = readLog(*bytes);
    if (log.status != LogReadStatus::Ok || log.sessions.size() != 1 ||
        log.sessions.front().startLine != 1) {
        result.problem = "no start line";
        return result;
    }
    const LogSession& session = log.sessions.front();
    // The end line: its prefix, then "dd.mm.yyyy  hh:mm:ss", and nothing after it.
    if (!session.ended || session.endStamp.size() != 20) {
        result.problem = "no end line";
        return result;
    }

    // Every line but the start, header and end lines is a data line, read or skipped.
    struct DataLine {
        std::size_t number;
        const LogMeasurement* measurement; // null for a line the reader skipped
    };
    std::vector<DataLine> lines;
    for (const LogMeasurement& m : log.measurements) {
        lines.push_back({m.lineNumber, &m});
    }
    for (const SkippedLogLine& skipped : log.skipped) {
        lines.push_back({skipped.lineNumber, nullptr});
    }
    std::sort(lines.begin(), lines.end(),
              [](const DataLine& a, const DataLine& b) { return a.number < b.number; });

    std::string wanted;
    for (const DataLine& line : lines) {
        ++result.dataLines;
        if (line.measurement == nullptr) {
            if (result.problem.empty()) {
                result.problem = "malformed data line " + std::to_string(line.number);
            }
            continue;
        }
        if (!std::getline(expected, wanted)) {
            if (result.problem.empty()) {
                result.problem =
                    "more data lines than expected, from line " + std::to_string(line.number);
            }
            continue;
        }
        const std::string fields = fieldsAfterTheTime(*line.measurement);
        if (fields == wanted) {
            ++result.matching;
        } else if (result.problem.empty()) {
            result.problem = "line " + std::to_string(line.number) + " is \"" + fields +
                             "\", expected \"" + wanted + "\"";
        }
    }
    if (result.problem.empty() && std::getline(expected, wanted)) {
        result.problem = "fewer data lines than expected";
    }
    return result;
}

} // namespace quendar::soak
