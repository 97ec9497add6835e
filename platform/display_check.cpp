#include "platform/display_check.h"

#include <cstdlib>

namespace quendar {

bool displayAvailable() {
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__) ||   \
    defined(__DragonFly__)
    // Here Qt reaches a display only through X11 or Wayland, or a platform chosen by name.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
#else
    // Elsewhere (Windows, macOS) Qt finds its display without these variables; let it decide.
    return true;
#endif
}

} // namespace quendar
