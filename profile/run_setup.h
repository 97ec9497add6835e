#pragma once
// What the window and the command line both do before a run: find the locomotive in the library
// and name the station the way the user wrote it.

#include "profiling/loco_library.h"
#include "profiling/run_settings.h"
#include "station/station_address.h"

#include <cstdint>
#include <string>

namespace quendar::profile {

/// The station as the user would write it ("z21:HOST:PORT", "dccex:COMn", "dccex:HOST:PORT").
[[nodiscard]] std::string stationText(const StationAddress& address);

/// The locomotive of a run in the library: the first at the run's address with the run's name
/// (any name when the run has none), or a new one added with both.
[[nodiscard]] profiling::Fetched<std::int64_t> locoOfRun(profiling::LocoLibrary& library,
                                                         const profiling::RunSettings& run);

/// One line about `run` for a list of runs (UTF-8), e.g. "Nr. 12: 13.12.2026 05:00, V 100,
/// 5 von 12 Stufen, unterbrochen (ohne Ende)"; the date in local time, the name left out when
/// the run has none.
[[nodiscard]] std::string runLine(const profiling::RunSummary& run);

/// Keeps `scale` (UTF-8, as the device reported it) with locomotive `locoId` when it differs
/// from what the library has; an empty scale changes nothing.
profiling::LibraryError keepScale(profiling::LocoLibrary& library, std::int64_t locoId,
                                  const std::string& scale);

} // namespace quendar::profile
