#pragma once
// The end requests of the operating system brought onto the GUI thread, for every program with an
// event loop.

#include <functional>

namespace quendar {

/// Arranges for `onTerminate` to run on the GUI thread when the system asks the process to end
/// (SIGTERM, SIGINT, SIGHUP when the terminal closes; on Windows a console close or Ctrl+C), from
/// whichever event loop runs then, also a modal dialog's; ending the loop is up to `onTerminate`.
/// Call once, after QApplication exists.
void installTerminationHandler(std::function<void()> onTerminate);

} // namespace quendar
