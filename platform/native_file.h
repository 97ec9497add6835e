#pragma once
// The one operating-system-specific piece of the real file system: files open for writing and
// the replacing rename. native_file_posix.cpp and native_file_windows.cpp each define these.

#include "platform/file_system.h"

namespace quendar::native {

/// Creates the file at `path`, or empties an existing one, for writing; null when refused.
[[nodiscard]] std::unique_ptr<WritableFile> createFile(const std::filesystem::path& path,
                                                       FileSharing sharing);

/// Opens the existing file at `path` for writing without changing it; null when refused.
[[nodiscard]] std::unique_ptr<WritableFile> openFile(const std::filesystem::path& path,
                                                     FileSharing sharing);

/// Renames `from` to `to` in one step, replacing a file already at `to`; false when refused.
[[nodiscard]] bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace quendar::native
