#include "station/station_base.h"

namespace quendar {

StationBase::StationBase(StationTransport& transport, StationTiming timing)
    : m_transport(transport), m_timing(timing) {}

StationError StationBase::open(std::int64_t nowMs) {
    m_open = true;
    m_now = nowMs;
    m_lastHeard = nowMs;
    m_nextKeepAlive = nowMs + m_timing.keepAliveMs;
    m_everHeard = false;
    m_silent = false;
    m_power = -1;
    m_shortCircuit = false;
    m_emergencyStop = false;
    // What was driven stays remembered until close(): opening again must not forget a
    // locomotive that may still be running.
    return checked(sendOpening());
}

StationError StationBase::setTrackPower(bool on) {
    if (!m_open) {
        return StationError::NotOpen;
    }
    return checked(sendPower(on));
}

StationError StationBase::drive(int address, int step, Direction direction, StepMode mode) {
    if (!m_open) {
        return StationError::NotOpen;
    }
    if (!isValidLocoAddress(address)) {
        return StationError::BadAddress;
    }
    if (step < 0 || step > maxStep(mode)) {
        return StationError::BadStep;
    }
    const LocoSpeed speed{mode, direction, step, false};
    // Remembered before sending: a locomotive that may have heard the command is stopped on the
    // way out even if the transport said it failed.
    m_driven[address] = speed;
    return checked(sendDrive(address, speed));
}

StationError StationBase::stop(int address) {
    if (!m_open) {
        return StationError::NotOpen;
    }
    if (!isValidLocoAddress(address)) {
        return StationError::BadAddress;
    }
    LocoSpeed speed = lastSpeed(address);
    speed.step = 0;
    speed.emergencyStop = false;
    m_driven[address] = speed;
    return checked(sendDrive(address, speed));
}

StationError StationBase::emergencyStop(int address) {
    if (!m_open) {
        return StationError::NotOpen;
    }
    if (!isValidLocoAddress(address)) {
        return StationError::BadAddress;
    }
    LocoSpeed speed = lastSpeed(address);
    speed.step = 0;
    speed.emergencyStop = true;
    m_driven[address] = speed;
    return checked(sendEmergencyStop(address, speed));
}

StationError StationBase::writeCvOnMain(int address, int cv, int value) {
    if (!m_open) {
        return StationError::NotOpen;
    }
    if (!isValidLocoAddress(address)) {
        return StationError::BadAddress;
    }
    if (!isValidCv(cv) || value < 0 || value > 255) {
        return StationError::BadCv;
    }
    return checked(sendCvWrite(address, cv, value));
}

StationError StationBase::requestLocoInfo(int address) {
    if (!m_open) {
        return StationError::NotOpen;
    }
    if (!isValidLocoAddress(address)) {
        return StationError::BadAddress;
    }
    return checked(sendLocoRequest(address));
}

void StationBase::receive(std::span<const std::uint8_t> bytes) {
    if (m_open) {
        decode(bytes);
    }
}

void StationBase::tick(std::int64_t nowMs) {
    m_now = nowMs;
    if (!m_open) {
        return;
    }
    if (!m_silent && nowMs - m_lastHeard >= m_timing.silentAfterMs) {
        m_silent = true;
        report(StationReport::Kind::Silent);
    }
    if (nowMs < m_nextKeepAlive) {
        return;
    }
    if (keepAliveOnlyWhenQuiet() && nowMs - m_lastHeard < m_timing.keepAliveMs) {
        m_nextKeepAlive = m_lastHeard + m_timing.keepAliveMs;
        return;
    }
    // Asked again while silent too, so that a station that comes back is noticed.
    sendKeepAlive();
    m_nextKeepAlive = nowMs + m_timing.keepAliveMs;
}

std::vector<StationReport> StationBase::takeReports() {
    std::vector<StationReport> out;
    out.swap(m_reports);
    return out;
}

void StationBase::close(StopKind how) {
    if (!m_open) {
        return;
    }
    m_closing = true;
    // Every locomotive touched, in address order, whatever it was told last: the stop costs a
    // few bytes, a locomotive left running costs a crash on the layout.
    for (const auto& [address, last] : m_driven) {
        LocoSpeed speed = last;
        speed.step = 0;
        speed.emergencyStop = how == StopKind::Emergency;
        if (speed.emergencyStop) {
            sendEmergencyStop(address, speed);
        } else {
            sendDrive(address, speed);
        }
    }
    sendClosing();
    m_closing = false;
    m_open = false;
    m_driven.clear();
}

void StationBase::noteHeard() {
    m_lastHeard = m_now;
    if (!m_everHeard || m_silent) {
        m_everHeard = true;
        m_silent = false;
        report(StationReport::Kind::Answering);
    }
}

void StationBase::notePower(bool on) {
    if (m_power == (on ? 1 : 0)) {
        return;
    }
    m_power = on ? 1 : 0;
    if (on) {
        // Power back on ends a short circuit and an emergency stop of the whole layout.
        m_shortCircuit = false;
        m_emergencyStop = false;
    }
    report(on ? StationReport::Kind::PowerOn : StationReport::Kind::PowerOff);
}

void StationBase::noteShortCircuit(bool active) {
    if (active && !m_shortCircuit) {
        report(StationReport::Kind::ShortCircuit);
    }
    m_shortCircuit = active;
}

void StationBase::noteEmergencyStop(bool active) {
    if (active && !m_emergencyStop) {
        report(StationReport::Kind::EmergencyStop);
    }
    m_emergencyStop = active;
}

void StationBase::noteLocoInfo(int address, const LocoSpeed& speed) {
    StationReport r;
    r.kind = StationReport::Kind::LocoInfo;
    r.address = address;
    r.speed = speed;
    m_reports.push_back(r);
}

bool StationBase::sendBytes(std::span<const std::uint8_t> bytes) {
    return m_transport.send(bytes);
}

StationError StationBase::checked(bool sent) const {
    return sent ? StationError::None : StationError::SendFailed;
}

void StationBase::report(StationReport::Kind kind) {
    StationReport r;
    r.kind = kind;
    m_reports.push_back(r);
}

LocoSpeed StationBase::lastSpeed(int address) const {
    const auto it = m_driven.find(address);
    return it != m_driven.end() ? it->second : LocoSpeed{};
}

} // namespace quendar
