#pragma once
// Checks the log file the soak run's program wrote against the ledger's expected lines. Qt-free.

#include <filesystem>
#include <istream>
#include <string>

namespace quendar::soak {

/// What the log check found.
struct LogCheck {
    int dataLines = 0;   ///< lines between the header and the end line
    int matching = 0;    ///< of those, lines whose columns 3 to 7 are the expected ones
    std::string problem; ///< the first thing wrong (Windows-1252); empty when none
};

/// Reads the log at `path`: a start line, a header, data lines of seven TAB-separated columns
/// (date, time, then the lines of `expected` in order), an end line, every line ending in CR LF.
[[nodiscard]] LogCheck checkLog(const std::filesystem::path& path, std::istream& expected);

} // namespace quendar::soak
