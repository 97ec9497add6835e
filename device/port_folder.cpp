#include "device/port_folder.h"

#include <cstdlib>

namespace quendar {

std::filesystem::path portLinkFolder() {
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored like an unset one.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config == '/') {
        return std::filesystem::path(config) / "quendar" / "ports";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".config" / "quendar" / "ports";
    }
    return {};
}

} // namespace quendar
