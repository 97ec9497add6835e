#pragma once
// The loop of track with the measuring section on it, and the device at the section: the
// locomotive's speed decides when it reaches the section, and each pass gives the bytes the
// device sends (168 or 169 as the pass begins, 170 when it is done, the 15-byte record when the
// program asks for it with 105). Everything runs in simulated time.

#include "core/evaluation.h"
#include "layout/locomotive.h"

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace quendar::layout {

/// The device's status and command bytes that the loop speaks.
inline constexpr std::uint8_t kRunLeftToRight = 168;
inline constexpr std::uint8_t kRunRightToLeft = 169;
inline constexpr std::uint8_t kResultReady = 170;
inline constexpr std::uint8_t kRequestBlock = 105;
inline constexpr std::uint8_t kCancelMeasurement = 151;

/// Milliseconds of one count of the record's time field.
inline constexpr double kCountMs = 0.09982639;
/// The largest time count a record carries; a longer time sets its overflow flag.
inline constexpr int kMaxCount = 0xFFFFFF;

/// The loop and its device.
struct LoopGeometry {
    double lapMm = 2000.0;       ///< one lap of track
    int sectionMm = 500;         ///< the measuring section (the device's distance), 1 to 999
    double startMm = 1000.0;     ///< where the locomotive stands at the start, from the section
    int scale = 5;               ///< the device's scale selector (index into kScaleTable)
    int method = 0;              ///< the device's method selector
    double noiseFraction = 0.01; ///< each pass's time is off by up to ± this share
    std::uint32_t seed = 1;      ///< the noise's random sequence
    bool forwardIsLeftToRight = true; ///< the motor's forward runs through the section as 168
};

/// The record a pass of `timeMs` through `sectionMm` gives, built with the one record builder:
/// the time as counts (overflow flag past kMaxCount), the three digits of the full-size speed
/// rounded to whole km/h.
[[nodiscard]] MeasurementRecord passRecord(const LoopGeometry& geometry, double timeMs);

/// Maps the wall clock to simulated time, so a caller that serves the layout in real time can
/// run a lap in about a second while the records keep the times of the modelled speed.
class TimeScale {
public:
    /// `factor` simulated milliseconds per wall-clock millisecond; 1 is real time.
    explicit TimeScale(double factor = 1.0) : m_factor(factor) {}
    /// The factor that makes a lap at `mmPerS` last `wallSeconds` on the wall clock.
    [[nodiscard]] static TimeScale forLap(double lapMm, double mmPerS, double wallSeconds);
    [[nodiscard]] double factor() const { return m_factor; }
    [[nodiscard]] std::int64_t simulatedMs(std::int64_t wallMs) const;

private:
    double m_factor;
};

/// The loop: moves the locomotive and plays the device.
class LayoutLoop {
public:
    /// The locomotive must outlive the loop.
    LayoutLoop(LoopGeometry geometry, SimulatedLoco& loco);

    /// Lets simulated time run to `toMs` in steps of at most 10 ms.
    void advance(std::int64_t toMs);
    /// Bytes from the program to the device: 105 asks for the waiting record, 151 drops it.
    void receive(std::span<const std::uint8_t> bytes);
    /// The bytes the device sent since the last call.
    [[nodiscard]] std::vector<std::uint8_t> takeDeviceBytes();

    [[nodiscard]] std::int64_t nowMs() const { return m_nowMs; }
    /// Where the locomotive is, mm along the track from the section's left end (not wrapped).
    [[nodiscard]] double positionMm() const { return m_position; }
    /// Passes that ended with a record ready.
    [[nodiscard]] int passes() const { return m_passes; }

private:
    void cross(double boundary, double x0, double velocity, double tickStartMs);

    LoopGeometry m_geometry;
    SimulatedLoco& m_loco;
    std::mt19937 m_random;
    std::int64_t m_nowMs = 0;
    double m_position;
    bool m_inSection = false;
    bool m_enteredGoingUp = false;
    double m_enteredAtMs = 0.0;
    bool m_recordWaiting = false;
    MeasurementRecord m_record{};
    int m_passes = 0;
    std::vector<std::uint8_t> m_out;
};

} // namespace quendar::layout
