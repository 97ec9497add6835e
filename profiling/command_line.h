#pragma once
// The command line of the profiling program without a window: where the command station and the
// device are, and the run's settings. Every message is German (Windows-1252).

#include "profiling/run_settings.h"
#include "station/station_address.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::profiling {

/// What the arguments ask for: a run (or a matching), the continuation of an interrupted run,
/// the list of a locomotive's runs, the help, the version, or nothing but an error message.
enum class ProfileAction { Run, Continue, ListRuns, Help, Version, Error };

/// Exit codes of a run from the command line.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitStopped = 1;
inline constexpr int kExitBadArguments = 2;
inline constexpr int kExitNotMatched = 3; ///< speed matching: the rounds ran out

// Where the station is comes from the station's own layer; the command line reads it from there.
using quendar::kDccExDefaultPort;
using quendar::kZ21DefaultPort;
using quendar::parseStation;
using quendar::StationAddress;
using quendar::StationKind;

/// What a speed matching aims for.
enum class MatchTargetKind {
    Line,            ///< a straight line from `start` at step 1 to `top` at the top step
    Loco,            ///< another locomotive's curve from the library, by `locoName`
    StepEqualsSpeed, ///< the step number is the full-size speed
};

/// The target of --match. A line's speeds are full-size, in the matching's SpeedUnit.
struct MatchTarget {
    MatchTargetKind kind = MatchTargetKind::Line;
    double start = 0.0;
    double top = 0.0;
    std::string locoName; ///< Windows-1252
    friend bool operator==(const MatchTarget&, const MatchTarget&) = default;
};

/// The unit the user gives a matching's speeds in (--unit): a line's START and TOP, and the
/// speed each step stands for with step = speed.
enum class SpeedUnit { Kmh, Mph };

/// Which decoder values a matching writes.
enum class MatchMethod { ThreePoint, Table };

/// The speed-matching options; present only with --match.
struct MatchOptions {
    MatchTarget target;
    MatchMethod method = MatchMethod::ThreePoint;
    std::string decoder = "nmra"; ///< the speed-table family, checked by the matching itself
    std::optional<int> cv29;      ///< the whole CV 29 byte the user gave
    SpeedUnit unit = SpeedUnit::Kmh;
    int rounds = 4;
    bool yes = false;       ///< write without asking
    std::string exportPath; ///< where the values on the decoder go as "CV value" lines; empty: none
};

/// Everything the command line asks of a run.
struct ProfileOptions {
    StationAddress station;
    int deviceCom = 0;   ///< the n of the device's "COM" n
    RunSettings run;     ///< `run.steps` is filled, the default list if none was given
    std::string csvPath; ///< empty: no CSV
    std::optional<MatchOptions> match;
    std::int64_t continueRunId = 0; ///< Continue: the run in the library to go on with
    bool stationGiven = false;      ///< Continue: `station` replaces the one the run was made with
    bool window = false; ///< --window: open the window with these settings in its form, no run
};

/// Reads "line:START-TOP" (START below TOP, in the unit --unit names), "loco:NAME" (NAME as UTF-8)
/// or "step-equals-speed"; none if it is not one of those.
[[nodiscard]] std::optional<MatchTarget> parseMatchTarget(std::string_view text);

/// The parsed command line. For Error, `error` is the one-line message; `exitCode` is what the
/// program ends with for Help, Version and Error (0, 0, 2).
struct ProfileCommandLine {
    ProfileAction action = ProfileAction::Run;
    ProfileOptions options;
    std::string error;
    int exitCode = 0;
    std::set<std::string_view> given; ///< the options named on the line ("--station", ...)
    std::string points;               ///< --points as written; empty when not given
};

/// Parses the arguments after the program name. Options take their value as the next argument
/// or after "=" ("--address 3", "--address=3"); each may be given once. -h or --help, and
/// --version, answer at once wherever they stand, unless an earlier argument was already wrong.
/// --station, --device and --address are required, except with --window, which opens the window
/// with the given settings in its form instead of running and takes neither --csv nor --match and
/// its options; --method, --decoder, --cv29, --unit, --rounds, --export-cvs and
/// --yes (the one option without a value) only go with --match. Numbers are decimal, seconds and
/// percent may have a fraction with a point. --name arrives as UTF-8 and is kept as Windows-1252.
/// --continue RUN takes the run's settings from the library: only --device (required),
/// --station and --csv go with it. --list-runs ADDRESS (in `run.address`) stands alone.
[[nodiscard]] ProfileCommandLine parseProfileCommandLine(const std::vector<std::string>& args);

/// The German --help text (Windows-1252).
[[nodiscard]] std::string profileHelpText(std::string_view version);

/// The --version text: "quendar-profil <version>" and a line break.
[[nodiscard]] std::string profileVersionText(std::string_view version);

} // namespace quendar::profiling
