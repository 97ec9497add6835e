#include "platform/console_close.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quendar {

ConsoleEvent consoleEventFromCode(unsigned long code) {
    // The values of CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT and
    // CTRL_SHUTDOWN_EVENT, spelled out so the mapping is the same (and tested) everywhere.
    switch (code) {
    case 0:
        return ConsoleEvent::Interrupt;
    case 1:
        return ConsoleEvent::Break;
    case 2:
        return ConsoleEvent::Close;
    case 5:
        return ConsoleEvent::Logoff;
    case 6:
        return ConsoleEvent::Shutdown;
    default:
        return ConsoleEvent::Other;
    }
}

ConsoleCloseRelay::ConsoleCloseRelay(std::function<void()> requestClose,
                                     std::chrono::milliseconds closeWait)
    : m_requestClose(std::move(requestClose)), m_closeWait(closeWait) {}

bool ConsoleCloseRelay::handle(ConsoleEvent event) {
    if (event == ConsoleEvent::Other) {
        return false;
    }
    bool first = false;
    {
        const std::lock_guard lock(m_mutex);
        first = !m_requested;
        m_requested = true;
    }
    if (first) {
        m_requestClose();
    }
    if (event == ConsoleEvent::Interrupt || event == ConsoleEvent::Break) {
        return true; // the process lives on and ends through its own close road
    }
    std::unique_lock lock(m_mutex);
    m_finished.wait_for(lock, m_closeWait, [this] { return m_done; });
    return true;
}

void ConsoleCloseRelay::closeFinished() {
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_finished.notify_all();
}

#ifdef _WIN32

namespace {

// The system's callback carries no context, so the one installed relay is kept here.
ConsoleCloseRelay* g_relay = nullptr;

BOOL WINAPI onConsoleEvent(DWORD code) {
    return g_relay != nullptr && g_relay->handle(consoleEventFromCode(code)) ? TRUE : FALSE;
}

} // namespace

bool installConsoleCloseHandler(ConsoleCloseRelay& relay) {
    g_relay = &relay;
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != FALSE;
}

#else

bool installConsoleCloseHandler(ConsoleCloseRelay&) {
    return false;
}

#endif

} // namespace quendar
