#pragma once
// How a profiling run moves the locomotive: the few orders it gives, whatever command station
// carries them.

#include "profiling/run_settings.h"

namespace quendar::profiling {

/// Drives the one locomotive of a run. The address and step mode are the run's and fixed for the
/// driver's life; orders are sent as they come, without waiting for an answer.
class LocoDriver {
public:
    virtual ~LocoDriver() = default;
    /// Sets speed step `step` (1 up to the mode's highest step) in direction `travel`.
    virtual void drive(int step, Travel travel) = 0;
    /// Speed 0 in the current direction: the decoder brakes with its own momentum.
    virtual void stop() = 0;
    /// Stops the locomotive at once, without momentum.
    virtual void emergencyStop() = 0;
};

} // namespace quendar::profiling
