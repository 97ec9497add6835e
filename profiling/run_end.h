#pragma once
// Why a profiling run ended, and the German text that says so.

#include "profiling/step_result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quendar::profiling {

/// Everything that ends a run.
enum class EndReason {
    Completed,            ///< every step of every direction measured
    UserStop,             ///< the Stop button (or Space, Escape)
    WindowClosed,         ///< the window was closed while running
    Signal,               ///< SIGTERM, SIGINT or a console close
    DeviceLost,           ///< the device's port failed
    DeviceSilent,         ///< the device announced a result and its record did not come
    StationSilent,        ///< the command station stopped answering
    ShortCircuit,         ///< the command station reports a short circuit
    StationEmergencyStop, ///< the command station reports an emergency stop
    TrackPowerOff,        ///< the command station reports the track power off
    LocoStopped,          ///< two stalls in a row above a step that moved
    NoCountablePass,      ///< a step's passes all ran the wrong way or gave no speed
    Error,                ///< anything else, with a message
};

/// True where the end is a fault: the locomotive gets an emergency stop instead of speed 0.
[[nodiscard]] bool isFault(EndReason reason);

/// How a run ended. `unfinished` is the step it was in, with the passes it had taken, when the
/// run ended between steps' ends (never for Completed).
struct RunEnd {
    EndReason reason = EndReason::Completed;
    std::string message; ///< for Error: what went wrong (Windows-1252)
    std::int64_t endedAtMs = 0;
    std::optional<StepResult> unfinished;
};

/// The German sentence for `end` (Windows-1252), e.g. "Kurzschluss an der Zentrale".
[[nodiscard]] std::string endText(const RunEnd& end);

} // namespace quendar::profiling
