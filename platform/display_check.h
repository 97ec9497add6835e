#pragma once
// Whether a desktop program can expect a display before it starts Qt, shared by every program with
// a window, so each can say so in one clear line instead of Qt's own abort.

namespace quendar {

/// False when the program can tell that no graphical display is reachable: on Linux and the
/// BSDs, DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM all unset. Always true elsewhere (Windows,
/// macOS), where Qt finds its display on its own.
[[nodiscard]] bool displayAvailable();

} // namespace quendar
