#pragma once
// The command line of quendar-soak: its own options, and the simulator's for the device it plays.

#include "sim_device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quendar::soak {

/// Everything the command line sets.
struct SoakOptions {
    int seconds = 60;           ///< wall-clock run time
    int tickMs = 10;            ///< program tick period; 100 lets the window's timer drive
    double sigtermAfter = -1.0; ///< seconds until SIGTERM; below 0: none
    double unplugAfter = -1.0;  ///< seconds until the plug is pulled; below 0: never
    double stallAfter = -1.0;   ///< seconds until the event loop stalls; below 0: never
    bool keep = false;          ///< keep the temporary folder
    bool verbose = false;       ///< a line per memory sample and per junk record
    bool help = false;          ///< print soakUsage() and exit
    std::uint64_t seed = 0;     ///< valid when seedGiven
    bool seedGiven = false;
    sim::SimOptions sim; ///< the device: fastest pace and every fault unless refined
};

/// The result of parsing: `error` is empty on success, else a one-line reason.
struct ParsedSoakOptions {
    SoakOptions options;
    std::string error;
};

/// Parses the arguments after the program name. "--opt value" and "--opt=value" both work;
/// anything that is not the soak's own option goes to the simulator's parser, after the soak's
/// defaults for the device, so it refines them.
[[nodiscard]] ParsedSoakOptions parseSoakOptions(const std::vector<std::string>& args);

/// The help text.
[[nodiscard]] const char* soakUsage();

} // namespace quendar::soak
