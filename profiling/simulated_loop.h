#pragma once
// A locomotive on a loop of track with the measuring section on it, in simulated time: it takes
// a run's orders as its driver and reports the passes the device would see. For tests and the
// benchmark, so a whole run can be watched without hardware or waiting.

#include "profiling/loco_driver.h"
#include "profiling/profile_run.h"

#include <cstdint>
#include <functional>
#include <random>

namespace quendar::profiling {

/// The locomotive's true steady speed at a step, model mm/s (0: it does not move).
using SpeedCurve = std::function<double(int step, Travel travel)>;

/// The loop and the locomotive's manners.
struct LoopLayout {
    double lapMm = 2000.0;              ///< length of one lap
    double sectionMm = 500.0;           ///< the measuring section, at the start of the lap
    double accelerationMmPerS2 = 150.0; ///< the decoder's momentum, both ways
    double noiseFraction = 0.01;        ///< each measured pass is off by up to ± this
    double scaleRatio = 87.0;           ///< for the full-size speeds of a reading
    double startMm = 1000.0;            ///< where the locomotive stands at the start
    std::uint32_t seed = 1;             ///< the noise's random sequence
    PassDirection forwardIs = PassDirection::LeftToRight; ///< how the device sees forward
};

/// The simulated loop. Forward runs the locomotive up the lap, reverse down; a pass begins when
/// it enters the section at the end it comes from and is measured when it leaves at the other.
/// A locomotive that turns inside the section gives no record.
class SimulatedLoop final : public LocoDriver {
public:
    SimulatedLoop(LoopLayout layout, SpeedCurve curve);

    void drive(int step, Travel travel) override;
    void stop() override;
    void emergencyStop() override;

    /// Moves simulated time on to `toMs` in ticks of 100 ms; each tick hands `run` the passes
    /// that began and ended in it (at their exact times), then calls its tick.
    void advance(std::int64_t toMs, ProfileRun& run);

    /// The simulated time now, ms.
    [[nodiscard]] std::int64_t nowMs() const { return m_nowMs; }

    /// The locomotive's speed now, mm/s, positive up the lap.
    [[nodiscard]] double velocity() const { return m_velocity; }

    /// Passes measured so far.
    [[nodiscard]] int passesMeasured() const { return m_passes; }

private:
    void cross(double boundary, double x0, double velocity, std::int64_t tickStartMs,
               ProfileRun& run);

    LoopLayout m_layout;
    SpeedCurve m_curve;
    std::mt19937 m_random;
    std::int64_t m_nowMs = 0;
    double m_position = 0.0; ///< along the track, not wrapped
    double m_velocity = 0.0;
    double m_target = 0.0;
    bool m_inSection = false;
    bool m_enteredGoingUp = false;
    double m_enteredAtMs = 0.0;
    int m_passes = 0;
};

} // namespace quendar::profiling
