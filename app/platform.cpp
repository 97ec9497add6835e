#include "app/platform.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdlib>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#else
#include <QMetaObject>
#include <windows.h>
#endif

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

namespace {
std::function<void()>* g_onTerminate = nullptr;
}

#ifndef _WIN32

namespace {

int g_signalPipe[2] = {-1, -1};

// Only write() is safe in a signal handler; the GUI thread picks the byte up from the pipe.
void onSignal(int) {
    const char byte = 1;
    const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
}

} // namespace

void installTerminationHandler(std::function<void()> onTerminate) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        return;
    }
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    g_onTerminate = new std::function<void()>(std::move(onTerminate));
    auto* notifier =
        new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        const ssize_t ignored = ::read(g_signalPipe[0], &byte, 1);
        (void)ignored;
        (*g_onTerminate)();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

#else

namespace {

HANDLE g_closedDown = nullptr;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD type) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { (*g_onTerminate)(); }, Qt::QueuedConnection);
    // For these the system ends the process as soon as the handler returns, so wait (within its
    // grace period of about five seconds) until the event loop has ended after the close road.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        WaitForSingleObject(g_closedDown, 4500);
    }
    return TRUE;
}

} // namespace

void installTerminationHandler(std::function<void()> onTerminate) {
    g_onTerminate = new std::function<void()>(std::move(onTerminate));
    g_closedDown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { SetEvent(g_closedDown); });
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

#endif

} // namespace quendar
