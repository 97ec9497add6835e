#include "layout/locomotive.h"

#include <algorithm>
#include <cmath>

namespace quendar::layout {
namespace {

constexpr double kFullOutput = 255.0;
constexpr double kTrimUnit = 128.0;
// Below this the output counts as 0: braking in steps must end in a stop, not a rest of it.
constexpr double kAtRest = 1e-9;
constexpr int kTableEntries = kCvSpeedTableLast - kCvSpeedTableFirst + 1;

} // namespace

SimulatedDecoder::SimulatedDecoder() {
    m_cvs[kCvStartVoltage] = 0;
    m_cvs[kCvAcceleration] = 3;
    m_cvs[kCvDeceleration] = 3;
    m_cvs[kCvTopVoltage] = 255;
    m_cvs[kCvMidVoltage] = 0;
    m_cvs[kCvConfiguration] = 0x06;
    for (int i = 0; i < kTableEntries; ++i) {
        m_cvs[static_cast<std::size_t>(kCvSpeedTableFirst + i)] =
            static_cast<std::uint8_t>(std::lround((i + 1) * kFullOutput / kTableEntries));
    }
    m_commanded.mode = StepMode::Steps28;
}

void SimulatedDecoder::writeCv(int cv, std::uint8_t value) {
    if (isValidCv(cv)) {
        m_cvs[static_cast<std::size_t>(cv)] = value;
    }
}

std::uint8_t SimulatedDecoder::cv(int cv) const {
    return isValidCv(cv) ? m_cvs[static_cast<std::size_t>(cv)] : 0;
}

double SimulatedDecoder::curveOutput(double position) const {
    const double start = m_cvs[kCvStartVoltage];
    // Vhigh and Vmid of 0 or 1 mean "not used": full output, and halfway between the ends.
    const double top = m_cvs[kCvTopVoltage] <= 1 ? kFullOutput : m_cvs[kCvTopVoltage];
    if ((m_cvs[kCvConfiguration] & kConfigSpeedTable) != 0) {
        const auto entry = [&](int index) {
            const double e = m_cvs[static_cast<std::size_t>(kCvSpeedTableFirst + index)];
            return m_tableRule == TableRule::Nmra ? e : start + (top - start) * (e - 1.0) / 254.0;
        };
        const double at = position * (kTableEntries - 1);
        const int below = std::min(static_cast<int>(at), kTableEntries - 2);
        const double share = at - below;
        const double low = entry(below);
        const double high = entry(below + 1);
        return (low + (high - low) * share) / kFullOutput;
    }
    const double mid = m_cvs[kCvMidVoltage] <= 1 ? (start + top) / 2.0 : m_cvs[kCvMidVoltage];
    const double value = position <= 0.5 ? start + (mid - start) * position * 2.0
                                         : mid + (top - mid) * (position - 0.5) * 2.0;
    return value / kFullOutput;
}

double SimulatedDecoder::targetOutput(const LocoSpeed& speed) const {
    if (speed.emergencyStop || speed.step <= 0) {
        return 0.0;
    }
    const int top = maxStep(speed.mode);
    const double position = static_cast<double>(std::min(speed.step, top) - 1) / (top - 1);
    const int trimCv = speed.direction == Direction::Forward ? kCvForwardTrim : kCvReverseTrim;
    const std::uint8_t trim = m_cvs[static_cast<std::size_t>(trimCv)];
    const double factor = trim == 0 ? 1.0 : trim / kTrimUnit; // 0: the trim is not used
    return std::clamp(curveOutput(position) * factor, 0.0, 1.0);
}

void SimulatedDecoder::command(const LocoSpeed& speed) {
    m_commanded = speed;
    if (speed.emergencyStop) {
        m_output = 0.0;
    }
}

void SimulatedDecoder::setPowered(bool powered) {
    m_powered = powered;
    if (!powered) {
        m_output = 0.0;
    }
}

void SimulatedDecoder::advance(double seconds) {
    if (!m_powered) {
        return;
    }
    if (m_output <= 0.0) {
        m_running = m_commanded.direction;
    }
    const double target = m_running == m_commanded.direction ? targetOutput(m_commanded) : 0.0;
    const bool up = target > m_output;
    const double units = m_cvs[up ? kCvAcceleration : kCvDeceleration];
    if (units == 0.0) {
        m_output = target;
    } else {
        const double change = seconds / (units * kMomentumSecondsPerUnit);
        m_output = up ? std::min(target, m_output + change) : std::max(target, m_output - change);
    }
    if (m_output <= kAtRest) {
        m_output = 0.0;
        m_running = m_commanded.direction;
    }
}

Direction SimulatedDecoder::motorDirectionFor(Direction commanded) const {
    const bool flip = (m_cvs[kCvConfiguration] & kConfigReverseDirection) != 0;
    if (!flip) {
        return commanded;
    }
    return commanded == Direction::Forward ? Direction::Reverse : Direction::Forward;
}

Direction SimulatedDecoder::motorDirection() const {
    return motorDirectionFor(m_running);
}

double MotorModel::speed(double output, Direction direction) const {
    if (output <= deadBand) {
        return 0.0;
    }
    const double share = (std::min(output, 1.0) - deadBand) / (1.0 - deadBand);
    const double forward = topMmPerS * std::pow(share, exponent);
    return direction == Direction::Forward ? forward : forward * reverseFactor;
}

SimulatedLoco::SimulatedLoco(int address, MotorModel motor) : m_address(address), m_motor(motor) {}

double SimulatedLoco::velocity() const {
    const Direction direction = m_decoder.motorDirection();
    const double speed = m_motor.speed(m_decoder.output(), direction);
    return direction == Direction::Forward ? speed : -speed;
}

double SimulatedLoco::trueSpeed(const LocoSpeed& speed) const {
    return m_motor.speed(m_decoder.targetOutput(speed),
                         m_decoder.motorDirectionFor(speed.direction));
}

} // namespace quendar::layout
