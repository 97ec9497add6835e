#pragma once
// The command line of quendar-sim, parsed without Qt so tests and scripts share one meaning.

#include "sim_device.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::sim {

/// The layout mode: the device at a loop with one locomotive, and a command station of each
/// protocol driving it.
struct LayoutSettings {
    int dccExCom = 2;          ///< n of the DCC-EX line's link name COM<n>
    int z21Port = 21105;       ///< the Z21's UDP port on 127.0.0.1; 0 takes any free one
    int dccExTcpPort = 2560;   ///< DCC-EX's TCP port on 127.0.0.1; 0 takes any free one
    int address = 3;           ///< the locomotive's decoder address, 1 to 9999
    double timeScale = 1.0;    ///< simulated seconds per wall-clock second, above 0
    double noisePercent = 1.0; ///< each pass's time is off by up to this share, 0 to 20
};

/// Everything the command line sets.
struct CommandLine {
    SimOptions sim;                ///< the device's behaviour
    bool layout = false;           ///< serve the layout instead of the device alone
    LayoutSettings layoutSettings; ///< valid when `layout`
    int com = 1;                   ///< n of the link name COM<n>
    std::uint64_t seed = 0;        ///< valid when seedGiven
    bool seedGiven = false;
    bool quiet = false;   ///< no line per message
    bool help = false;    ///< print usageText() and exit
    bool version = false; ///< print versionText() and exit
};

/// The result of parsing: `error` is empty on success, else a one-line reason.
struct ParsedCommandLine {
    CommandLine commandLine;
    std::string error;
};

/// Parses the arguments after the program name. "--opt value" and "--opt=value" both work;
/// --scenario presets are applied first, so other options refine them in any order. With
/// --layout only --com, --scale, --method, --distance (1 to 999 mm), --seed, --quiet and the
/// layout's own options are taken; the layout's options without --layout are an error.
[[nodiscard]] ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

/// One option with the value given for it (empty when it takes none).
struct RawOption {
    std::string name;
    std::string value;
};

/// Pairs each option with its value, from "--opt value" or "--opt=value"; `takesValue` says which
/// options take one. Appends to `options`; returns an empty text, or why the arguments are wrong
/// (a value missing at the end, or given to an option that takes none).
[[nodiscard]] std::string splitOptions(const std::vector<std::string>& args,
                                       const std::function<bool(const std::string&)>& takesValue,
                                       std::vector<RawOption>& options);

/// True for the simulator's options that take a value.
[[nodiscard]] bool simOptionTakesValue(const std::string& name);

/// The simulator's meaning of options already split; an unknown option is an error.
[[nodiscard]] ParsedCommandLine parseOptions(const std::vector<RawOption>& options);

/// A whole decimal number from `lo` to `hi`, nothing else in the text.
[[nodiscard]] std::optional<long long> parseInteger(std::string_view text, long long lo,
                                                    long long hi);
/// A non-negative whole number of up to 64 bits, nothing else in the text.
[[nodiscard]] std::optional<std::uint64_t> parseSeed(std::string_view text);
/// A finite decimal number, nothing else in the text.
[[nodiscard]] std::optional<double> parseNumber(const std::string& text);

/// The version line: "quendar-sim " and the project's version.
[[nodiscard]] std::string versionText();

/// The help text listing every option (German, UTF-8).
[[nodiscard]] std::string usageText();

} // namespace quendar::sim
