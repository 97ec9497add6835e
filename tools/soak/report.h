#pragma once
// The soak run's closing table: what the device sent, what the program made of it, memory, and
// a verdict. Qt-free.

#include "ledger.h"
#include "log_check.h"
#include "memory_watch.h"
#include "sim_device.h"
#include "soak_options.h"

#include <string>

namespace quendar::soak {

/// Everything the table is made from.
struct RunFigures {
    const SoakOptions* options = nullptr;
    double seconds = 0.0;     ///< wall-clock length of the run
    double maxStepMs = 0.0;   ///< longest tick
    bool interrupted = false; ///< ended by SIGTERM
    const sim::SimCounters* device = nullptr;
    const Ledger* ledger = nullptr;
    int heldBackRequests = 0; ///< requests the device no longer heard while draining
    int unpluggedTicks = 0;   ///< ticks between pulling the plug and plugging in again
    long long statisticsCount = 0;
    LogCheck log;
    const MemoryWatch* memory = nullptr;
    int messageBoxes = 0;
    std::string lastMessage; ///< the text of the last message box
    std::string failure;     ///< the first failure the driver saw; empty when none
};

/// Growth of the resident set between warm-up and end that still counts as "no growth".
inline constexpr long kMaxGrowthKiB = 2048;
/// Growth of the bytes in use on the heap that still counts as noise.
inline constexpr long kMaxHeapGrowthKiB = 256;

/// Prints the table to standard output; true when every check passes.
bool printReport(const RunFigures& run);

/// Windows-1252 text made safe for a UTF-8 terminal: bytes outside printable ASCII as \xNN.
[[nodiscard]] std::string printable(const std::string& text);

} // namespace quendar::soak
