#pragma once
// Which measurements of the read logs the charts, statistics and exports take: a choice of
// file, scale, method and date range, and measurements the user hid (a bad pass) without
// changing any file.

#include "log/log_reader.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quendar {

/// A hidden measurement: the name its log is shown under and its line in that file.
using HiddenMeasurement = std::pair<std::string, std::size_t>;

/// What is taken; an empty field takes everything.
struct LogFilter {
    std::optional<std::string> file;   ///< the name a log is shown under
    std::optional<std::string> scale;  ///< Windows-1252, as in the file
    std::optional<std::string> method; ///< Windows-1252, as in the file
    std::optional<DateTime> from;      ///< first day taken (its time is ignored)
    std::optional<DateTime> to;        ///< last day taken (its time is ignored)
    std::set<HiddenMeasurement> hidden;
};

/// The logs as the filter leaves them, with how many measurements it left out and why.
struct FilteredLogs {
    std::vector<NamedLog> logs;    ///< every log the file choice takes, possibly empty
    std::size_t hiddenCount = 0;   ///< hidden measurements the other choices would have taken
    std::size_t filteredCount = 0; ///< measurements the choices of file, scale, method and date
                                   ///< left out
};

/// Applies `filter` to `logs`; the sessions and skipped lines of each taken log stay as read.
[[nodiscard]] FilteredLogs filterLogs(const std::vector<NamedLog>& logs, const LogFilter& filter);

/// True when `filter` takes everything (no choice made and nothing hidden).
[[nodiscard]] bool takesAll(const LogFilter& filter);

} // namespace quendar
