#pragma once
// quendar-profil --match without a window: the closed loop of a speed matching, each measurement
// an ordinary profiling run through the station and the device, the values written on the main
// in between, everything kept in the library.

#include "matching/match_session.h"
#include "profile/sqlite_loco_library.h"
#include "profiling/command_line.h"
#include "profiling/loco_library.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace quendar::profile {

/// A matching recorded in the library and ready to run, or why not.
struct PreparedMatch {
    matching::MatchSettings settings;
    std::int64_t matchingId = 0;
    std::string problem; ///< German (UTF-8); empty when ready
};

/// Turns `options.match` and what the library knows of locomotive `locoId` (its decoder values,
/// another locomotive's curve) into the settings, and records the matching's start.
[[nodiscard]] PreparedMatch prepareMatch(const profiling::ProfileOptions& options,
                                         profiling::LocoLibrary& library, std::int64_t locoId);

/// Runs the matching `options.match` asks for on locomotive `locoId` of `library`. Needs a
/// QCoreApplication. The values to be written go to `err` (CV, before and new) before they are
/// written; without --yes nothing is written and the matching ends there with 2. Returns 0
/// matched, 3 when the rounds ran out (the best values stay written and the steps still off are
/// named), 1 when a measurement or a write was stopped, 2 for a matching that cannot start or a
/// station, device or library out of reach. The locomotive is stopped after every measurement.
/// `stopRequested` is polled between and during rounds (a signal sets it).
[[nodiscard]] int runMatchCommandLine(const profiling::ProfileOptions& options,
                                      SqliteLocoLibrary& library, std::int64_t locoId,
                                      const bool& stopRequested, std::ostream& err);

} // namespace quendar::profile
