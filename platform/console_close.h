#pragma once
// The console's close request on Windows (Ctrl+C, Ctrl+Break, closing the console window, logoff,
// shutdown) taken onto the program's close road. The system delivers these events on a thread of
// its own and ends the process as soon as the handler of a close, logoff or shutdown returns, so
// the handler hands the request over and then waits until the close road has been walked.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quendar {

/// The console events the program tells apart.
enum class ConsoleEvent {
    Interrupt, ///< Ctrl+C
    Break,     ///< Ctrl+Break
    Close,     ///< the console window is being closed
    Logoff,    ///< the user logs off
    Shutdown,  ///< the system shuts down
    Other,     ///< anything else; left to the next handler
};

/// The event for a Windows console control code (CTRL_C_EVENT, ...).
[[nodiscard]] ConsoleEvent consoleEventFromCode(unsigned long code);

/// Turns console events into one close request and lets the event's thread wait for its end.
class ConsoleCloseRelay {
public:
    /// `requestClose` runs at most once, on the thread that delivers the first event; it must
    /// only hand the request over (to the GUI thread) and return. `closeWait` bounds how long a
    /// close, logoff or shutdown event waits for closeFinished(); keep it below the system's own
    /// limit (5 s for a console close).
    ConsoleCloseRelay(std::function<void()> requestClose, std::chrono::milliseconds closeWait);

    /// Handles one event: true when the program takes it (every event but Other). For Close,
    /// Logoff and Shutdown it returns only once closeFinished() was called or `closeWait` passed.
    bool handle(ConsoleEvent event);

    /// Called once the close road is done (log closed, port closed); releases waiting handlers.
    void closeFinished();

private:
    std::function<void()> m_requestClose;
    std::chrono::milliseconds m_closeWait;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_requested = false;
    bool m_done = false;
};

/// Makes `relay` the console control handler of the process. Windows only: elsewhere signals
/// play this part and it returns false. `relay` must live until the process ends.
bool installConsoleCloseHandler(ConsoleCloseRelay& relay);

} // namespace quendar
