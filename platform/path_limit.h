#pragma once
// How long a file path the program hands to the operating system may be.

namespace quendar {

/// Longest full path, in the platform's path units (UTF-16 units on Windows, bytes elsewhere),
/// that the save dialog may return: MAX_PATH - 1 on Windows, PATH_MAX - 1 elsewhere. Longer
/// choices count as cancelled.
[[nodiscard]] int maxSavePathLength();

} // namespace quendar
