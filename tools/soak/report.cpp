#include "report.h"

#include <cstdio>
#include <vector>

namespace quendar::soak {

std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(byte));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

bool printReport(const RunFigures& run) {
    const SoakOptions& options = *run.options;
    const sim::SimCounters& c = *run.device;
    const LineTally& sent = run.ledger->sent();
    const ProgramTally& got = run.ledger->program();
    const int cuts = run.ledger->cuts();
    const auto fault = [&](sim::Fault f) { return c.faults[static_cast<std::size_t>(f)]; };
    const int spurious = c.requestsIgnored + run.heldBackRequests;
    const int badBlocks = sent.checksum + sent.shortBlocks + sent.garbage;
    const int reports = got.checksumReports + got.readErrorReports + got.timeouts;

    std::printf("\nquendar-soak: seed %llu, %.1f s, %lld ticks (every %d ms), longest tick "
                "%.2f ms\n",
                static_cast<unsigned long long>(options.seed), run.seconds, got.ticks,
                options.tickMs, run.maxStepMs);
    // The device counts each fault it injects; on the line each block counts once, as the
    // program must take it: a wrong check byte before the overflow flag before the dash flag.
    std::printf("  %-44s %8s %8s\n", "device", "counted", "on line");
    const auto row2 = [](const char* name, long long a, long long b) {
        std::printf("  %-44s %8lld %8lld\n", name, a, b);
    };
    row2("measurements started", c.measurementsStarted, c.measurementsStarted);
    row2("blocks good", c.blocksGood, sent.good);
    row2("  with dash flag", fault(sim::Fault::Dash), sent.dash);
    row2("  with overflow flag", fault(sim::Fault::Overflow), sent.overflow);
    row2("  with wrong check byte", fault(sim::Fault::Checksum), sent.checksum);
    row2("  cut short", fault(sim::Fault::Short), sent.shortBlocks);
    row2("  replaced by garbage", fault(sim::Fault::Garbage), sent.garbage);
    row2("noise runs", fault(sim::Fault::Noise), sent.noise);
    row2("status bursts", fault(sim::Fault::Burst), sent.burst);
    row2("requests for no result (junk ResultReady)", c.requestsIgnored, c.requestsIgnored);
    row2("results never requested (5 s)", c.requestTimeouts, c.requestTimeouts);
    row2("messages not sent (drain, unplugged)", 0, sent.dropped);
    if (cuts > 0) {
        row2("blocks cut by pulling the plug", cuts, cuts);
    }

    std::printf("  %-44s %8s %8s\n", "program", "got", "expected");
    std::vector<std::string> failures;
    const auto check = [&](const char* name, long long value, long long expected, bool ok) {
        std::printf("  %-44s %8lld %8lld  %s\n", name, value, expected, ok ? "ok" : "FAIL");
        if (!ok) {
            failures.push_back(name);
        }
    };
    const int validSent = sent.good + sent.dash + sent.overflow;
    const int evaluated = got.logged + got.tooFast + got.overflow;
    const int unevaluated = run.ledger->waiting();
    const int loggedExpected = run.ledger->loggedExpected();
    const int tooFastExpected = run.ledger->tooFastExpected();
    // Interrupted runs may end with one block on its way and one time-out still running.
    const int slack = run.interrupted ? 1 : 0;
    check("blocks evaluated (once each, in order)", evaluated, validSent,
          validSent - evaluated <= slack && unevaluated <= slack);
    check("  logged", got.logged, loggedExpected, got.logged <= loggedExpected);
    check("  too fast, not logged", got.tooFast, tooFastExpected, got.tooFast <= tooFastExpected);
    check("  overflow, not logged", got.overflow, sent.overflow, got.overflow <= sent.overflow);
    check("  dash flag shown", got.dash, sent.dash, got.dash <= sent.dash);
    check("junk records that passed the check (at most)", got.bogus, spurious,
          got.bogus <= spurious);
    check("reports: Fehler 4 / 1 + Timeout", reports, badBlocks + spurious - got.bogus,
          reports <= badBlocks + spurious - got.bogus &&
              reports + slack >= badBlocks + spurious - got.bogus);
    std::printf("    (Fehler 4: %d, Fehler 1: %d, Timeout: %d; junk ResultReady from garbage: "
                "%d)\n",
                got.checksumReports, got.readErrorReports, got.timeouts, spurious);
    check("waits ended by a closed port", got.portClosedEnds, cuts, got.portClosedEnds == cuts);
    // The port goes within a tick or two of the plug; it stays closed until the new device is
    // picked in the port dialog.
    const int closedLow = cuts * (run.unpluggedTicks - 3);
    check("ticks with the port closed, message shown", got.closedTicks - got.closedTextMissing,
          closedLow,
          got.closedTextMissing == 0 && got.closedTicks >= closedLow &&
              got.closedTicks <= cuts * run.unpluggedTicks);
    check("screen speed line as expected", got.screenMismatches, 0, got.screenMismatches == 0);
    if (!got.firstScreenMismatch.empty()) {
        std::printf("    first: %s\n", got.firstScreenMismatch.c_str());
    }
    check("statistics count", run.statisticsCount, got.logged, run.statisticsCount == got.logged);

    const LogCheck& log = run.log;
    check("log data lines", log.dataLines, got.logged, log.dataLines == got.logged);
    check("log lines equal to the expected ones", log.matching, got.logged,
          log.matching == got.logged && log.problem.empty());
    if (!log.problem.empty()) {
        std::printf("    %s\n", printable(log.problem).c_str());
    }

    const MemoryWatch& memory = *run.memory;
    const long growth = memory.end().rssKiB - memory.base().rssKiB;
    std::printf("  memory: VmRSS %ld KiB after warm-up (%.0f s), %ld KiB at the end, "
                "peak sampled %ld KiB, VmHWM %ld KiB\n",
                memory.base().rssKiB, memory.baseAtSeconds(), memory.end().rssKiB,
                memory.peakRssKiB(), memory.end().hwmKiB);
    const long heapGrowth = memory.end().heapKiB - memory.base().heapKiB;
    std::printf("  heap in use: %ld KiB after warm-up, %ld KiB at the end, peak sampled %ld "
                "KiB\n",
                memory.base().heapKiB, memory.end().heapKiB, memory.peakHeapKiB());
    if (memory.hasBase()) {
        check("VmRSS growth after warm-up (KiB)", growth, kMaxGrowthKiB, growth <= kMaxGrowthKiB);
        check("heap growth after warm-up (KiB)", heapGrowth, kMaxHeapGrowthKiB,
              heapGrowth <= kMaxHeapGrowthKiB);
    } else {
        std::printf("  memory growth: not measured (run ended before warm-up)\n");
    }
    if (options.sigtermAfter >= 0.0) {
        const bool onTime = run.interrupted && run.seconds < options.sigtermAfter + 2.0;
        std::printf("  SIGTERM after %.1f s: %s, log %s\n", options.sigtermAfter,
                    onTime ? "handled, shutdown ran" : "NOT handled",
                    log.problem.empty() ? "complete with its end line" : "broken");
        if (!onTime) {
            failures.push_back("SIGTERM");
        }
    }
    if (run.messageBoxes > 0) {
        std::printf("  message box: %s\n", run.lastMessage.c_str());
        failures.push_back("message box");
    }
    if (!run.failure.empty()) {
        std::printf("  %s\n", run.failure.c_str());
        failures.push_back(run.failure);
    }
    std::printf("quendar-soak: %s\n", failures.empty() ? "PASS" : "FAIL");
    return failures.empty();
}

} // namespace quendar::soak
