#include "soak_options.h"

#include "sim_options.h"

#include <string_view>

namespace quendar::soak {
namespace {

// The simulator's options for the run: fastest pace, every fault switched on, and speeds up to
// 1100 km/h so that some good blocks are evaluated without a log line.
const std::vector<std::string> kDefaultSimArgs = {
    "--fastest", "--scale",       "random", "--method",        "random", "--fault-checksum",
    "0.04",      "--fault-short", "0.03",   "--fault-garbage", "0.03",   "--fault-overflow",
    "0.03",      "--fault-dash",  "0.04",   "--fault-noise",   "0.10",   "--fault-burst",
    "0.05"};

bool soakTakesValue(const std::string& name) {
    return name == "--seconds" || name == "--tick-ms" || name == "--sigterm-after" ||
           name == "--unplug-after" || name == "--stall-after";
}

bool isSoakOption(const std::string& name) {
    return soakTakesValue(name) || name == "--keep" || name == "--verbose" || name == "--help" ||
           name == "-h";
}

// A moment in the run, in seconds from its start.
bool parseMoment(const sim::RawOption& option, double& target, std::string& error) {
    // Bounded, so the moment in milliseconds always fits the timer's int.
    constexpr double kLongestMoment = 1e6;
    const auto value = sim::parseNumber(option.value);
    if (!value || *value < 0.0 || *value > kLongestMoment) {
        error = option.name + " must be a number of seconds, 0 to 1000000";
        return false;
    }
    target = *value;
    return true;
}

} // namespace

ParsedSoakOptions parseSoakOptions(const std::vector<std::string>& args) {
    ParsedSoakOptions result;
    SoakOptions& options = result.options;
    std::vector<sim::RawOption> given;
    result.error = sim::splitOptions(
        args,
        [](const std::string& name) {
            return soakTakesValue(name) || sim::simOptionTakesValue(name);
        },
        given);
    if (!result.error.empty()) {
        return result;
    }

    std::vector<sim::RawOption> simOptions;
    (void)sim::splitOptions(kDefaultSimArgs, sim::simOptionTakesValue, simOptions);
    bool speedsGiven = false;
    for (const sim::RawOption& option : given) {
        const std::string& name = option.name;
        if (!isSoakOption(name)) {
            speedsGiven = speedsGiven || name == "--speeds" || name == "--random";
            simOptions.push_back(option);
        } else if (name == "--help" || name == "-h") {
            options.help = true;
            return result;
        } else if (name == "--keep") {
            options.keep = true;
        } else if (name == "--verbose") {
            options.verbose = true;
        } else if (name == "--seconds") {
            const auto n = sim::parseInteger(option.value, 1, 100000000);
            if (!n) {
                result.error = "--seconds must be a whole number of seconds, 1 or more";
                return result;
            }
            options.seconds = static_cast<int>(*n);
        } else if (name == "--tick-ms") {
            const auto n = sim::parseInteger(option.value, 0, 100);
            if (!n) {
                result.error = "--tick-ms must be 0 to 100";
                return result;
            }
            options.tickMs = static_cast<int>(*n);
        } else if (!parseMoment(option,
                                name == "--sigterm-after"  ? options.sigtermAfter
                                : name == "--unplug-after" ? options.unplugAfter
                                                           : options.stallAfter,
                                result.error)) {
            return result;
        }
    }

    const sim::ParsedCommandLine parsed = sim::parseOptions(simOptions);
    if (!parsed.error.empty()) {
        result.error = parsed.error;
        return result;
    }
    options.sim = parsed.commandLine.sim;
    options.sim.count = 0;
    if (!speedsGiven) {
        options.sim.randomMinKmh = 10.0;
        options.sim.randomMaxKmh = 1100.0;
    }
    options.seed = parsed.commandLine.seed;
    options.seedGiven = parsed.commandLine.seedGiven;
    return result;
}

const char* soakUsage() {
    return "usage: quendar-soak [--seconds N] [--seed N] [--tick-ms N] [--sigterm-after S]\n"
           "                    [--unplug-after S] [--keep] [--verbose] [simulator options]\n"
           "  --seconds N        run time in wall-clock seconds (default 60)\n"
           "  --tick-ms N        program tick period in ms (default 10; 100 uses the window's "
           "timer)\n"
           "  --sigterm-after S  raise SIGTERM after S seconds, handled as the program's main "
           "does\n"
           "  --unplug-after S   pull the plug in the middle of the first good block after S "
           "seconds,\n"
           "                     plug a new device in 30 ticks later and pick it in the port "
           "dialog\n"
           "  --stall-after S    block the event loop for 6 s after S seconds (tests the "
           "watchdog)\n"
           "  --keep             keep the temporary folder with the log\n"
           "  simulator options  as quendar-sim takes them, e.g. --fault-checksum 0.1; the "
           "defaults\n"
           "                     are --fastest, random scale and method, 10-1100 km/h and every "
           "fault\n";
}

} // namespace quendar::soak
