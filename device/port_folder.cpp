#include "device/port_folder.h"

#include "platform/paths.h"

namespace quendar {

std::filesystem::path portLinkFolder() {
    // Beside "cnf.dat" of an installed run, by the same rules.
    const std::filesystem::path configHome = currentUserConfigHome();
    if (configHome.empty()) {
        return {};
    }
    return configHome / "quendar" / "ports";
}

} // namespace quendar
