#pragma once
// Where the user's COM<n> links live. The program looks its ports up there and the simulator
// puts its link there, so both must name the same folder.

#include <filesystem>

namespace quendar {

/// currentUserConfigHome()/quendar/ports: $XDG_CONFIG_HOME/quendar/ports when that variable
/// holds an absolute path, otherwise ~/.config/quendar/ports; empty when no home is known.
[[nodiscard]] std::filesystem::path portLinkFolder();

} // namespace quendar
