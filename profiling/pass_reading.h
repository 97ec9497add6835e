#pragma once
// One pass of the locomotive through the measuring section, as plain values: the way the device
// saw it run and the speeds the evaluation worked out from its record.

#include <cstdint>

namespace quendar::profiling {

/// The way the device reports a pass: 168 opens a left-to-right pass, 169 a right-to-left one.
enum class PassDirection { LeftToRight, RightToLeft };

/// The other way round.
[[nodiscard]] constexpr PassDirection opposite(PassDirection direction) {
    return direction == PassDirection::LeftToRight ? PassDirection::RightToLeft
                                                   : PassDirection::LeftToRight;
}

/// A finished pass. Times are the run's clock in milliseconds; `begunAtMs` is when the device
/// opened the pass, `endedAtMs` when its record arrived. The speeds are meaningful only when
/// `valid` (the record had a time and a speed the evaluation accepts).
struct PassReading {
    PassDirection direction = PassDirection::LeftToRight;
    std::int64_t begunAtMs = 0;
    std::int64_t endedAtMs = 0;
    double mmPerS = 0.0; ///< model speed
    double kmh = 0.0;    ///< full-size speed, scale and method as the device reports them
    double mph = 0.0;
    bool valid = false;
    friend bool operator==(const PassReading&, const PassReading&) = default;
};

} // namespace quendar::profiling
