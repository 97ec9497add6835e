#include "layout/loop.h"

#include <algorithm>
#include <cmath>

namespace quendar::layout {
namespace {

constexpr std::int64_t kStepMs = 10;
constexpr double kMmPerMsToKmh = 3.6;

} // namespace

MeasurementRecord passRecord(const LoopGeometry& geometry, double timeMs) {
    RecordFields fields;
    fields.scale = geometry.scale;
    fields.method = geometry.method;
    fields.distance = distanceFields(geometry.sectionMm);
    const double counts = std::round(timeMs / kCountMs);
    if (counts > kMaxCount) {
        fields.count = kMaxCount;
        fields.overflow = 1;
        return buildRecord(fields);
    }
    fields.count = std::max(1, static_cast<int>(counts));
    const ScaleRow& row = kScaleTable[static_cast<std::size_t>(geometry.scale)];
    const double factor = geometry.method == 0 ? 1.0 : row.factor;
    const double kmh =
        row.ratio * geometry.sectionMm * kMmPerMsToKmh / (fields.count * kCountMs * factor);
    const int shown = std::clamp(static_cast<int>(std::lround(kmh)), 0, 999);
    fields.digits = {shown / 100, shown / 10 % 10, shown % 10};
    return buildRecord(fields);
}

TimeScale TimeScale::forLap(double lapMm, double mmPerS, double wallSeconds) {
    return TimeScale(lapMm / mmPerS / wallSeconds);
}

std::int64_t TimeScale::simulatedMs(std::int64_t wallMs) const {
    return std::llround(static_cast<double>(wallMs) * m_factor);
}

LayoutLoop::LayoutLoop(LoopGeometry geometry, SimulatedLoco& loco)
    : m_geometry(geometry), m_loco(loco), m_random(geometry.seed), m_position(geometry.startMm) {}

void LayoutLoop::advance(std::int64_t toMs) {
    while (m_nowMs < toMs) {
        const std::int64_t stepMs = std::min(kStepMs, toMs - m_nowMs);
        const double seconds = static_cast<double>(stepMs) / 1000.0;
        m_loco.advance(seconds);
        const double velocity =
            m_geometry.forwardIsLeftToRight ? m_loco.velocity() : -m_loco.velocity();
        // The speed holds for the step, so each end of the section is crossed at an exact time.
        // The section lies from k * lap to k * lap + section.
        const double x0 = m_position;
        const double x1 = x0 + velocity * seconds;
        const double low = std::min(x0, x1);
        const double high = std::max(x0, x1);
        std::vector<double> boundaries;
        const double lap = m_geometry.lapMm;
        for (double k = std::floor(low / lap); k * lap <= high; k += 1.0) {
            for (const double b : {k * lap, k * lap + m_geometry.sectionMm}) {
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
            cross(b, x0, velocity, static_cast<double>(m_nowMs));
        }
        m_position = x1;
        m_nowMs += stepMs;
    }
}

void LayoutLoop::cross(double boundary, double x0, double velocity, double tickStartMs) {
    const double atMs = tickStartMs + (boundary - x0) / velocity * 1000.0;
    const bool goingUp = velocity > 0.0;
    const double offset = boundary - std::floor(boundary / m_geometry.lapMm) * m_geometry.lapMm;
    const bool atLeftEnd = offset < m_geometry.sectionMm / 2.0;
    if (goingUp == atLeftEnd) {
        // A new pass; one still open (the locomotive turned inside) is forgotten, as the device
        // forgets a run whose second barrier never came.
        m_inSection = true;
        m_enteredGoingUp = goingUp;
        m_enteredAtMs = atMs;
        m_out.push_back(goingUp ? kRunLeftToRight : kRunRightToLeft);
        return;
    }
    if (!m_inSection || m_enteredGoingUp != goingUp) {
        m_inSection = false;
        return;
    }
    m_inSection = false;
    const double noise =
        (static_cast<double>(m_random()) / 4294967295.0 * 2.0 - 1.0) * m_geometry.noiseFraction;
    m_record = passRecord(m_geometry, (atMs - m_enteredAtMs) * (1.0 + noise));
    m_recordWaiting = true;
    ++m_passes;
    m_out.push_back(kResultReady);
}

void LayoutLoop::receive(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        if (byte == kRequestBlock && m_recordWaiting) {
            m_out.insert(m_out.end(), m_record.begin(), m_record.end());
            m_recordWaiting = false;
        } else if (byte == kCancelMeasurement) {
            m_recordWaiting = false;
            m_inSection = false;
        }
    }
}

std::vector<std::uint8_t> LayoutLoop::takeDeviceBytes() {
    std::vector<std::uint8_t> out;
    out.swap(m_out);
    return out;
}

} // namespace quendar::layout
