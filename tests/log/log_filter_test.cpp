// The filter the charts, statistics and exports go through: each choice alone and together,
// day bounds that include their whole day, and hidden measurements counted apart from those the
// choices leave out.

#include "log/log_filter.h"
#include "log/log_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendar {
namespace {

const std::string kPlain = "Messung Originalgeschwindigkeit";
const std::string kNem = "Messung mit \xDC"
                         "berh\xF6hung nach NEM 661";

// Two files: a.log on 3 and 4 May, b.log on 5 May; speeds tell the measurements apart.
std::vector<NamedLog> twoLogs() {
    const auto line = [](int day, int hour, const char* scale, const std::string& method,
                         float speed) {
        return logDataLine({2013, 5, day, hour, 0, 0}, {scale, method, 500, 1800.0f, speed});
    };
    const std::string a = logStartLine({2013, 5, 3, 9, 0, 0}) + logHeaderLine() +
                          line(3, 23, "1:87", kPlain, 1.0f) + line(4, 0, "1:87", kNem, 2.0f) +
                          line(4, 12, "1:160", kPlain, 3.0f);
    const std::string b =
        logStartLine({2013, 5, 5, 9, 0, 0}) + logHeaderLine() + line(5, 10, "1:87", kPlain, 4.0f);
    return {{"a.log", readLog(a)}, {"b.log", readLog(b)}};
}

std::vector<double> speeds(const FilteredLogs& filtered) {
    std::vector<double> out;
    for (const NamedLog& log : filtered.logs) {
        for (const LogMeasurement& m : log.contents.measurements) {
            out.push_back(m.speedKmh);
        }
    }
    return out;
}

TEST(LogFilter, EachChoiceAndTogether) {
    struct Case {
        const char* name;
        LogFilter filter;
        std::vector<double> speeds;
        std::size_t logs;
    };
    const Case cases[] = {
        {"nothing chosen", {}, {1, 2, 3, 4}, 2},
        {"file", {.file = "b.log"}, {4}, 1},
        {"scale", {.scale = "1:87"}, {1, 2, 4}, 2},
        {"method", {.method = kNem}, {2}, 2},
        {"scale and method", {.scale = "1:87", .method = kPlain}, {1, 4}, 2},
        // A bound takes its whole day: 23:00 on the 3rd and 00:00 on the 4th lie on either
        // side of midnight.
        {"from a day", {.from = DateTime{2013, 5, 4, 12, 0, 0}}, {2, 3, 4}, 2},
        {"up to a day", {.to = DateTime{2013, 5, 3, 0, 0, 0}}, {1}, 2},
        {"one day", {.from = DateTime{2013, 5, 4}, .to = DateTime{2013, 5, 4}}, {2, 3}, 2},
        {"file and date", {.file = "a.log", .from = DateTime{2013, 5, 5}}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilteredLogs filtered = filterLogs(twoLogs(), c.filter);
        EXPECT_EQ(speeds(filtered), c.speeds);
        EXPECT_EQ(filtered.logs.size(), c.logs);
        EXPECT_EQ(filtered.filteredCount, 4 - c.speeds.size());
        EXPECT_EQ(filtered.hiddenCount, 0u);
    }
}

TEST(LogFilter, HiddenMeasurementsAreLeftOutAndCountedApart) {
    LogFilter filter;
    // Line 4 of a.log is the second measurement; line 3 of b.log its only one. The same line
    // number in the other file stays.
    filter.hidden = {{"a.log", 4}, {"b.log", 3}};
    FilteredLogs filtered = filterLogs(twoLogs(), filter);
    EXPECT_EQ(speeds(filtered), (std::vector<double>{1, 3}));
    EXPECT_EQ(filtered.hiddenCount, 2u);
    EXPECT_EQ(filtered.filteredCount, 0u);
    EXPECT_FALSE(takesAll(filter));

    // A hidden measurement the other choices leave out anyway counts as filtered, not hidden.
    filter.scale = "1:160";
    filtered = filterLogs(twoLogs(), filter);
    EXPECT_EQ(speeds(filtered), (std::vector<double>{3}));
    EXPECT_EQ(filtered.hiddenCount, 0u);
    EXPECT_EQ(filtered.filteredCount, 3u);
    EXPECT_TRUE(takesAll(LogFilter{}));
}

} // namespace
} // namespace quendar
