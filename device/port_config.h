#pragma once
// The settings file "cnf.dat": two text lines, the port number and a reserved integer, and the
// number reading shared with the port dialog's entry.

#include "platform/file_system.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace quendar {

/// The two values kept in "cnf.dat".
struct PortConfig {
    std::int32_t portNumber = 1; ///< the n of "COM" n
    std::int32_t reserved = 0;   ///< unused by the program, written back unchanged
};

/// Reads one line from `in`: it ends at CR, LF, CR LF, a zero byte or the end of the input; the
/// end is not part of the line. At the end of the input the line is empty.
[[nodiscard]] std::string readConfigLine(std::istream& in);

/// Reads a number from the start of `text`: blanks and tabs skipped, an optional sign, then "$"
/// and hex digits, "%" and binary digits, or decimal digits, up to the first character that
/// does not fit. No digits give 0. Values beyond 32 bits wrap around modulo 2^32.
[[nodiscard]] std::int32_t readConfigNumber(std::string_view text);

/// Reads both values from the file at `path`; a missing line gives 0. Only the file's first few
/// kilobytes are read. Empty when the file does not open for reading or is no regular file (a
/// folder, a pipe or a device of that name included); that never waits.
[[nodiscard]] std::optional<PortConfig> readPortConfig(FileSystem& files,
                                                       const std::filesystem::path& path);

/// The file's exact bytes: each value in decimal followed by CR LF.
[[nodiscard]] std::string portConfigText(const PortConfig& config);

/// Writes the file whole. A symbolic link at `path` stays: its target is written. An existing file
/// that does not open for writing (write-protected, a folder, locked) is left untouched. The
/// bytes go to a temporary file beside the target first, which takes over the old file's
/// permission bits and replaces it by renaming, so an interrupted write leaves the old file
/// intact; if that fails the file itself is rewritten. Whichever file is written is locked
/// against other writers first; one that another copy of the program is writing right now is
/// left to it. A pipe or device at `path` is never written. Returns false when nothing was
/// written.
bool writePortConfig(FileSystem& files, const std::filesystem::path& path,
                     const PortConfig& config);

} // namespace quendar
