#pragma once
// Words shared by both command-station protocols: addresses, speed-step modes, directions.

#include <cstdint>
#include <vector>

namespace quendar {

/// A run of bytes as it goes over the wire.
using Bytes = std::vector<std::uint8_t>;

/// Lowest and highest locomotive address the program drives.
inline constexpr int kMinLocoAddress = 1;
inline constexpr int kMaxLocoAddress = 9999;
/// Lowest and highest CV number a decoder has.
inline constexpr int kMinCv = 1;
inline constexpr int kMaxCv = 1024;

/// The decoder's speed-step mode.
enum class StepMode : std::uint8_t { Steps14, Steps28, Steps128 };

/// Running direction as the decoder sees it.
enum class Direction : std::uint8_t { Forward, Reverse };

/// True for 1 to 9999.
[[nodiscard]] constexpr bool isValidLocoAddress(int address) {
    return address >= kMinLocoAddress && address <= kMaxLocoAddress;
}

/// True for CV 1 to 1024.
[[nodiscard]] constexpr bool isValidCv(int cv) {
    return cv >= kMinCv && cv <= kMaxCv;
}

/// The highest running step of a mode: 14, 28 or 126.
[[nodiscard]] int maxStep(StepMode mode);

/// The number of steps a mode is named after: 14, 28 or 128.
[[nodiscard]] int stepModeNumber(StepMode mode);

/// The speed a decoder is told: a running step (0 is stop) or an emergency stop.
struct LocoSpeed {
    StepMode mode = StepMode::Steps128;
    Direction direction = Direction::Forward;
    int step = 0;               ///< 0 to maxStep(mode); 0 while emergencyStop
    bool emergencyStop = false; ///< stop at once, without the decoder's momentum
    friend bool operator==(const LocoSpeed&, const LocoSpeed&) = default;
};

} // namespace quendar
