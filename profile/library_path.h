#pragma once
// Where the locomotive library's file lives: the user's data folder on Linux, beside the
// settings file on Windows.

#include "platform/paths.h"

#include <filesystem>
#include <string>

namespace quendar::profile {

/// The library's file name.
inline constexpr const char* kLibraryFileName = "quendar.sqlite";

/// The file in the freedesktop data folder: `xdgDataHome`/quendar/quendar.sqlite when
/// `xdgDataHome` starts at a root (a relative or empty value counts as unset), else
/// `home`/.local/share/quendar/quendar.sqlite; empty with neither.
[[nodiscard]] std::filesystem::path dataFolderLibraryFile(const std::string& xdgDataHome,
                                                          const std::string& home);

/// The library file of this process: on Windows in the folder of `paths.configPath`, elsewhere
/// dataFolderLibraryFile() of $XDG_DATA_HOME and the home folder. Empty when there is none.
[[nodiscard]] std::filesystem::path currentLibraryFile(const ProgramPaths& paths);

} // namespace quendar::profile
