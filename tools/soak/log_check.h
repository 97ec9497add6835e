#pragma once
// Checks the log file the soak run's program wrote against the ledger's expected lines. Qt-free.

#include "platform/file_system.h"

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

/// Reads the log at `path` through `files` with the program's log reader: one logging period
/// from a start line on the first line to its end line, every line ending in CR LF, and data
/// lines whose columns after date and time are the lines of `expected` in order.
[[nodiscard]] LogCheck checkLog(FileSystem& files, const std::filesystem::path& path,
                                std::istream& expected);

} // namespace quendar::soak
