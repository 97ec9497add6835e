#include "log/log_format.h"

#include "core/format.h"

namespace quendar {

namespace {

constexpr std::string_view kLineEnd = kLogLineEnd;

// Both prefixes are 40 bytes long, so the dates of the start and end lines line up.
std::string stampLine(std::string_view prefix, const DateTime& now) {
    std::string line(prefix);
    line += logDateText(now);
    line += kLogStampSeparator;
    line += logTimeText(now);
    line += kLineEnd;
    return line;
}

std::string commaNumber(float value) {
    return formatFixed(value, 1, kDecimalComma);
}

} // namespace

std::string logDateText(const DateTime& stamp) {
    return formatDate(kLogDateMask, stamp);
}

std::string logTimeText(const DateTime& stamp) {
    return formatDate(kLogTimeMask, stamp);
}

std::string withLogExtension(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/");
    const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
    const std::size_t dot = path.rfind('.');
    const bool hasLogExtension =
        dot != std::string_view::npos && dot >= nameStart && path.substr(dot + 1) == "log";
    std::string result(path);
    if (!hasLogExtension) {
        result += ".log";
    }
    return result;
}

std::string logStartLine(const DateTime& now) {
    return stampLine(kLogStartPrefix, now);
}

std::string logHeaderLine() {
    std::string line;
    for (const std::string_view title : kLogColumnTitles) {
        if (!line.empty()) {
            line += kLogFieldSeparator;
        }
        line += title;
    }
    line += kLineEnd;
    return line;
}

std::string logEndLine(const DateTime& now) {
    return stampLine(kLogEndPrefix, now);
}

std::string logDataLine(const DateTime& now, const Measurement& measurement) {
    const auto distanceCm = static_cast<float>(measurement.distanceCm());
    std::string line = logDateText(now);
    line += kLogFieldSeparator;
    line += logTimeText(now);
    line += kLogFieldSeparator;
    line += measurement.scale;
    line += kLogFieldSeparator;
    line += measurement.method;
    line += kLogFieldSeparator;
    line += commaNumber(distanceCm);
    line += kLogFieldSeparator;
    line += commaNumber(static_cast<float>(measurement.timeMs));
    line += kLogFieldSeparator;
    line += commaNumber(static_cast<float>(measurement.speedKmh));
    line += kLineEnd;
    return line;
}

} // namespace quendar
