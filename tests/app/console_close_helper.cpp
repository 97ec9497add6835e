// Stands in for the program under a console event on Windows: logs through the real log code,
// installs the console close handler, says "ready" and waits. When the event comes, its main
// thread (the GUI thread's stand-in) takes the close road: the log's end line, then the relay is
// told that the close is done and the process ends with 0. Without an event it gives up with 3.
//   console_close_helper <log-file-without-extension>
// Driven by console_close_drive.sh, which sends the event.

#include "fakes/log_on_disk.h"
#include "platform/console_close.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

int main(int argc, char** argv) {
    using namespace quendar;
    using namespace std::chrono_literals;
    if (argc != 2) {
        std::fprintf(stderr, "usage: console_close_helper <log-file>\n");
        return 2;
    }
    test::LogOnDisk disk;
    MeasurementLog& log = disk.log;
    if (!disk.switchOn(argv[1])) {
        std::fprintf(stderr, "the log did not open\n");
        return 1;
    }

    std::mutex mutex;
    std::condition_variable requested;
    bool closeRequested = false;
    static ConsoleCloseRelay relay(
        [&] {
            const std::lock_guard lock(mutex);
            closeRequested = true;
            requested.notify_one();
        },
        4000ms);
    if (!installConsoleCloseHandler(relay)) {
        std::fprintf(stderr, "the handler was not installed\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::unique_lock lock(mutex);
    if (!requested.wait_for(lock, 60s, [&] { return closeRequested; })) {
        return 3;
    }
    log.stopLogging();
    relay.closeFinished();
    std::printf("closed\n");
    std::fflush(stdout);
    return 0;
}
