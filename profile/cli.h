#pragma once
// quendar-profil without a window: one run from the command line, its progress on standard
// error, its results in the library and, if asked, in a CSV file.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace quendar::profile {

/// What the command-line run takes from its surroundings.
struct CliEnvironment {
    std::filesystem::path libraryFile; ///< the locomotive library
    std::string version;
    /// Whether SIGTERM, SIGINT and SIGHUP stop the run (once per process; tests leave it off).
    bool handleSignals = true;
};

/// True when the arguments ask for the command line: any argument at all, except a correct line
/// with --window (the window opens with those settings in its form).
[[nodiscard]] bool wantsCommandLine(const std::vector<std::string>& args);

/// Runs what the arguments (after the program name) ask: help, version, the list of runs at an
/// address (on `out`), one run, or the continuation of an interrupted one. Needs a
/// QCoreApplication and runs its event loop until the run has ended. Texts go out as UTF-8: help
/// and version to `out`, errors and one progress line per step to `err`. Returns 0 when the run
/// completed, 1 when it was stopped (the reason on `err`; what was measured in the library and
/// the CSV), 2 for bad arguments or a station, device or library that cannot be reached at the
/// start, and for a run to continue that the library does not have, that already completed, or
/// that another program or window is measuring right now.
[[nodiscard]] int runCommandLine(const std::vector<std::string>& args, const CliEnvironment& env,
                                 std::ostream& out, std::ostream& err);

} // namespace quendar::profile
