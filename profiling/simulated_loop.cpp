#include "profiling/simulated_loop.h"

#include "core/measurement.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace quendar::profiling {
namespace {

constexpr std::int64_t kTickMs = 100;

} // namespace

SimulatedLoop::SimulatedLoop(LoopLayout layout, SpeedCurve curve)
    : m_layout(layout), m_curve(std::move(curve)), m_random(layout.seed),
      m_position(layout.startMm) {}

void SimulatedLoop::drive(int step, Travel travel) {
    const double speed = m_curve(step, travel);
    m_target = travel == Travel::Forward ? speed : -speed;
}

void SimulatedLoop::stop() {
    m_target = 0.0;
}

void SimulatedLoop::emergencyStop() {
    m_target = 0.0;
    m_velocity = 0.0;
}

void SimulatedLoop::advance(std::int64_t toMs, ProfileRun& run) {
    while (m_nowMs < toMs) {
        const std::int64_t start = m_nowMs;
        const double dt = static_cast<double>(kTickMs) / 1000.0;
        const double change = m_layout.accelerationMmPerS2 * dt;
        m_velocity = m_target > m_velocity ? std::min(m_target, m_velocity + change)
                                           : std::max(m_target, m_velocity - change);
        // The speed holds for the tick, so each boundary is crossed at an exact time. Section
        // boundaries lie at k * lap (entry going up) and k * lap + section.
        const double x0 = m_position;
        const double x1 = x0 + m_velocity * dt;
        std::vector<double> boundaries;
        const double low = std::min(x0, x1);
        const double high = std::max(x0, x1);
        for (double k = std::floor(low / m_layout.lapMm); k * m_layout.lapMm <= high; k += 1.0) {
            for (const double b : {k * m_layout.lapMm, k * m_layout.lapMm + m_layout.sectionMm}) {
                if (b > low && b <= high) {
                    boundaries.push_back(b);
                }
            }
        }
        if (x1 < x0) {
            std::sort(boundaries.rbegin(), boundaries.rend());
        } else {
            std::sort(boundaries.begin(), boundaries.end());
        }
        for (const double b : boundaries) {
            cross(b, x0, m_velocity, start, run);
        }
        m_position = x1;
        m_nowMs = start + kTickMs;
        run.tick(m_nowMs);
    }
}

void SimulatedLoop::cross(double boundary, double x0, double velocity, std::int64_t tickStartMs,
                          ProfileRun& run) {
    const double atMs = static_cast<double>(tickStartMs) + (boundary - x0) / velocity * 1000.0;
    const auto at = static_cast<std::int64_t>(std::llround(atMs));
    const bool goingUp = velocity > 0.0;
    const double offset = boundary - std::floor(boundary / m_layout.lapMm) * m_layout.lapMm;
    const bool atEntryEnd = offset < m_layout.sectionMm / 2.0; // the lap's start
    const bool entering = goingUp == atEntryEnd;
    const PassDirection direction = goingUp ? m_layout.forwardIs : opposite(m_layout.forwardIs);
    if (entering) {
        m_inSection = true;
        m_enteredGoingUp = goingUp;
        m_enteredAtMs = atMs;
        run.passBegan(direction, at);
        return;
    }
    if (!m_inSection || m_enteredGoingUp != goingUp) {
        m_inSection = false; // turned inside the section: the device gets no second barrier
        return;
    }
    m_inSection = false;
    const double seconds = (atMs - m_enteredAtMs) / 1000.0;
    const double noise =
        (static_cast<double>(m_random()) / 4294967295.0 * 2.0 - 1.0) * m_layout.noiseFraction;
    PassReading reading;
    reading.direction = direction;
    reading.begunAtMs = static_cast<std::int64_t>(std::llround(m_enteredAtMs));
    reading.endedAtMs = at;
    reading.mmPerS = m_layout.sectionMm / seconds * (1.0 + noise);
    reading.kmh = reading.mmPerS * m_layout.scaleRatio * 3.6 / 1000.0;
    reading.mph = kmhToMph(reading.kmh);
    reading.valid = true;
    ++m_passes;
    run.passMeasured(reading, at);
}

} // namespace quendar::profiling
