#include "platform/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdlib>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#else
#include "platform/console_close.h"

#include <QMetaObject>
#endif

namespace quendar {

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
    // A closed terminal is no crash: the log still gets its end line.
    sigaction(SIGHUP, &action, nullptr);
}

#else

namespace {
ConsoleCloseRelay* g_consoleRelay = nullptr;
}

// The relay's thread only queues the close onto the GUI thread and waits for it to finish.
void installTerminationHandler(std::function<void()> onTerminate) {
    g_onTerminate = new std::function<void()>(std::move(onTerminate));
    g_consoleRelay = new ConsoleCloseRelay(
        [] {
            // The close road runs on the GUI thread, after any open dialog has been ended; the
            // loop ends once it is done.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { (*g_onTerminate)(); }, Qt::QueuedConnection);
        },
        std::chrono::milliseconds(4000));
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { g_consoleRelay->closeFinished(); });
    installConsoleCloseHandler(*g_consoleRelay);
}

#endif

} // namespace quendar
