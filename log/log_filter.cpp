#include "log/log_filter.h"

#include <tuple>

namespace quendar {

namespace {

std::tuple<int, int, int> dayOf(const DateTime& stamp) {
    return {stamp.year, stamp.month, stamp.day};
}

} // namespace

bool takesAll(const LogFilter& filter) {
    return !filter.file && !filter.scale && !filter.method && !filter.from && !filter.to &&
           filter.hidden.empty();
}

FilteredLogs filterLogs(const std::vector<NamedLog>& logs, const LogFilter& filter) {
    FilteredLogs out;
    for (const NamedLog& log : logs) {
        if (filter.file && log.name != *filter.file) {
            out.filteredCount += log.contents.measurements.size();
            continue;
        }
        NamedLog taken{log.name, {}};
        taken.contents.status = log.contents.status;
        taken.contents.sessions = log.contents.sessions;
        taken.contents.skipped = log.contents.skipped;
        taken.contents.lineCount = log.contents.lineCount;
        for (const LogMeasurement& m : log.contents.measurements) {
            const bool chosen = (!filter.scale || m.scale == *filter.scale) &&
                                (!filter.method || m.method == *filter.method) &&
                                (!filter.from || dayOf(m.stamp) >= dayOf(*filter.from)) &&
                                (!filter.to || dayOf(m.stamp) <= dayOf(*filter.to));
            if (!chosen) {
                ++out.filteredCount;
            } else if (filter.hidden.count({log.name, m.lineNumber}) != 0) {
                ++out.hiddenCount;
            } else {
                taken.contents.measurements.push_back(m);
            }
        }
        out.logs.push_back(std::move(taken));
    }
    return out;
}

} // namespace quendar
