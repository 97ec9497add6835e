// quendar-sim: plays the speed-measuring device on a pseudo-terminal that the program opens as
// COM<n> through a link in its ports folder. All behaviour lives in SimDevice; this file only
// moves bytes and time between it and the pty. With --layout the whole layout is served
// instead (layout_server.h).

#include "device/port_folder.h"
#include "layout_server.h"
#include "pty_pair.h"
#include "served_line.h"
#include "sim_device.h"
#include "sim_options.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using namespace quendar::sim;

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void onStopSignal(int signal) {
    g_stopSignal = signal;
}

// After the last measurement the program needs a moment to read the final bytes.
constexpr long long kLingerMs = 500;
// Longest poll wait, so signals and the stale-queue check are seen promptly.
constexpr int kMaxPollMs = 50;

long long msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

std::uint64_t clockSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

void printEvents(SimDevice& device, bool quiet) {
    for (const SimEvent& event : device.takeEvents()) {
        if (quiet) {
            continue;
        }
        std::printf("%9.3f %s\n", static_cast<double>(event.timeMs) / 1000.0,
                    describeEvent(event).c_str());
    }
    std::fflush(stdout);
}

void printSummary(const SimCounters& c) {
    std::printf("quendar-sim: %d measurements, %d good blocks, faults:", c.measurementsEnded,
                c.blocksGood);
    for (int f = 0; f < kFaultCount; ++f) {
        std::printf(" %s %d", faultName(static_cast<Fault>(f)), c.faults[static_cast<size_t>(f)]);
    }
    std::printf("; requests %d (ignored %d), no request %d, cancels %d (runs abandoned %d)\n",
                c.requestsSeen, c.requestsIgnored, c.requestTimeouts, c.cancelsSeen,
                c.runsCancelled);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const ParsedCommandLine parsed =
        parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "quendar-sim: %s\n", parsed.error.c_str());
        return 2;
    }
    const CommandLine& line = parsed.commandLine;
    if (line.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    const std::uint64_t seed = line.seedGiven ? line.seed : clockSeed();

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    if (line.layout) {
        return serveLayout(line, seed, g_stopSignal);
    }

    // The slave is held for the whole run so the master never sees a hang-up while the program
    // closes and reopens the port, and raw so that bytes sent before the program sets its own
    // settings reach it unchanged.
    quendar::PtyPair pty(quendar::SlaveSide::Held, quendar::LineMode::Raw19200);
    if (!pty.valid()) {
        std::fprintf(stderr, "quendar-sim: pseudo-terminal: %s\n", pty.error().c_str());
        return 1;
    }
    const std::string& slaveName = pty.slavePath();
    const std::string portName = "COM" + std::to_string(line.com);
    const fs::path folder = quendar::portLinkFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "quendar-sim: neither XDG_CONFIG_HOME nor HOME is set\n");
        return 1;
    }
    const fs::path link = folder / portName;
    if (const std::string why = pty.linkAt(link); !why.empty()) {
        std::fprintf(stderr, "quendar-sim: %s\n", why.c_str());
        return 1;
    }
    std::printf("quendar-sim: %s -> %s (seed %llu)\n", link.c_str(), slaveName.c_str(),
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);

    SimDevice device(line.sim, seed);
    ReaderWatch watch(pty, portName, line.quiet);
    std::vector<std::uint8_t> pending;
    const auto start = std::chrono::steady_clock::now();
    long long finishedAt = -1;

    while (g_stopSignal == 0) {
        const long long now = msSince(start);
        const std::vector<std::uint8_t> out =
            device.advance(static_cast<int>(std::min<long long>(now - device.nowMs(), 1 << 30)));
        pending.insert(pending.end(), out.begin(), out.end());
        printEvents(device, line.quiet);

        if (!pending.empty()) {
            const std::size_t written = pty.writeSome(pending.data(), pending.size());
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(written));
            watch.wrote(written);
        }
        watch.check(now);

        if (device.finished() && pending.empty()) {
            if (finishedAt < 0) {
                finishedAt = now;
            }
            if (now - finishedAt >= kLingerMs) {
                break;
            }
        }

        long long wait = device.msUntilNextEvent();
        if (wait < 0 || wait > kMaxPollMs) {
            wait = kMaxPollMs;
        }
        pollfd fd{pty.masterFd(), static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        const int ready = poll(&fd, 1, static_cast<int>(std::max(1LL, wait)));
        if (ready <= 0) {
            continue;
        }
        if ((fd.revents & POLLIN) != 0) {
            const std::vector<std::uint8_t> bytes = pty.received();
            if (!bytes.empty()) {
                // Bytes that arrive together get the time of the read; the device reacts to
                // each one in turn.
                const std::vector<std::uint8_t> due =
                    device.advance(static_cast<int>(msSince(start) - device.nowMs()));
                pending.insert(pending.end(), due.begin(), due.end());
                for (const std::uint8_t byte : bytes) {
                    device.receive(byte);
                }
            }
        } else if ((fd.revents & (POLLHUP | POLLERR)) != 0) {
            poll(nullptr, 0, kMaxPollMs); // nothing to read until a slave is open again
        }
    }

    printEvents(device, line.quiet);
    removeLink(link, slaveName);
    pty.close();
    if (g_stopSignal != 0) {
        std::printf("quendar-sim: stopped by signal %d\n", static_cast<int>(g_stopSignal));
    }
    printSummary(device.counters());
    return 0;
}
