#include "layout/stations.h"

#include "station/z21_codec.h"

#include <utility>
#include <variant>

namespace quendar::layout {

// ---- The track ------------------------------------------------------------------------------

void SimulatedTrack::setPower(bool on) {
    m_power = on;
    if (on) {
        m_shortCircuit = false;
        m_emergencyStop = false;
    }
    m_loco.decoder().setPowered(on);
}

void SimulatedTrack::shortTrack() {
    m_shortCircuit = true;
    m_power = false;
    m_loco.decoder().setPowered(false);
}

void SimulatedTrack::stopAll() {
    m_emergencyStop = true;
    LocoSpeed stopped = m_loco.decoder().commanded();
    stopped.step = 0;
    stopped.emergencyStop = true;
    m_loco.decoder().command(stopped);
}

void SimulatedTrack::drive(int address, const LocoSpeed& speed) {
    if (address != m_loco.address()) {
        return;
    }
    m_emergencyStop = false;
    m_loco.decoder().command(speed);
}

// ---- Z21 ------------------------------------------------------------------------------------

void SimulatedZ21::send(Bytes datagram) {
    if (!m_silent) {
        m_out.push_back(std::move(datagram));
    }
}

void SimulatedZ21::sendLocoInfo() {
    z21::LocoInfo info;
    info.address = m_track.loco().address();
    info.speed = m_track.loco().decoder().commanded();
    send(z21::locoInfo(info));
}

void SimulatedZ21::stateChanged() {
    if ((m_flags & z21::kBroadcastSystemState) == 0) {
        return;
    }
    z21::SystemState state;
    state.centralState =
        static_cast<std::uint8_t>((m_track.emergencyStopped() ? z21::kCentralEmergencyStop : 0) |
                                  (m_track.power() ? 0 : z21::kCentralTrackVoltageOff) |
                                  (m_track.shortCircuit() ? z21::kCentralShortCircuit : 0));
    state.trackVoltageMv = m_track.power() ? 16000 : 0;
    state.supplyVoltageMv = 18000;
    send(z21::systemStateDataChanged(state));
}

void SimulatedZ21::receive(std::span<const std::uint8_t> datagram) {
    if (m_silent) {
        return;
    }
    const bool driving = (m_flags & z21::kBroadcastDrivingSwitching) != 0;
    for (const z21::Message& message : z21::decodeDatagram(datagram)) {
        const int address = m_track.loco().address();
        if (const auto* flags = std::get_if<z21::SetBroadcastFlags>(&message)) {
            m_flags = flags->flags;
        } else if (std::holds_alternative<z21::SystemStateGetData>(message)) {
            const std::uint32_t kept = m_flags;
            m_flags |= z21::kBroadcastSystemState; // asked for: answered whatever the flags
            stateChanged();
            m_flags = kept;
        } else if (const auto* power = std::get_if<z21::SetTrackPower>(&message)) {
            m_track.setPower(power->on);
            send(z21::broadcastTrackPower(power->on));
            stateChanged();
        } else if (const auto* drive = std::get_if<z21::SetLocoDrive>(&message)) {
            m_track.drive(drive->address, drive->speed);
            if (drive->address == address && m_subscribed && driving) {
                sendLocoInfo();
            }
        } else if (const auto* stop = std::get_if<z21::SetLocoEmergencyStop>(&message)) {
            if (stop->address == address) {
                LocoSpeed stopped = m_track.loco().decoder().commanded();
                stopped.step = 0;
                stopped.emergencyStop = true;
                m_track.drive(address, stopped);
                if (m_subscribed && driving) {
                    sendLocoInfo();
                }
            }
        } else if (const auto* ask = std::get_if<z21::GetLocoInfo>(&message)) {
            if (ask->address == address) {
                m_subscribed = true;
                sendLocoInfo();
            }
        } else if (const auto* pom = std::get_if<z21::CvPomWriteByte>(&message)) {
            if (pom->address == address) {
                m_track.loco().decoder().writeCv(pom->cv, pom->value);
            }
        } else if (std::holds_alternative<z21::Logoff>(message)) {
            m_flags = 0;
            m_subscribed = false;
        }
    }
}

void SimulatedZ21::shortCircuit() {
    m_track.shortTrack();
    if ((m_flags & z21::kBroadcastDrivingSwitching) != 0) {
        send(z21::broadcastShortCircuit());
    }
    stateChanged();
}

void SimulatedZ21::emergencyStop() {
    m_track.stopAll();
    if ((m_flags & z21::kBroadcastDrivingSwitching) != 0) {
        send(z21::broadcastStopped());
    }
    stateChanged();
}

std::vector<Bytes> SimulatedZ21::takeDatagrams() {
    std::vector<Bytes> out;
    out.swap(m_out);
    return out;
}

// ---- DCC-EX ---------------------------------------------------------------------------------

void SimulatedDccEx::sendLoco() {
    if (m_silent) {
        return;
    }
    LocoSpeed speed = m_track.loco().decoder().commanded();
    // The station drives in 128 steps only: a speed given in another mode is never stored.
    speed.mode = StepMode::Steps128;
    m_out += dccex::locoBroadcast(m_track.loco().address(), speed, 0);
}

void SimulatedDccEx::receive(std::span<const std::uint8_t> bytes) {
    if (m_silent) {
        return;
    }
    const int address = m_track.loco().address();
    for (const std::string& body : m_parser.feed(bytes)) {
        const auto message = dccex::decodeMessage(body);
        if (!message) {
            continue;
        }
        if (const auto* power = std::get_if<dccex::PowerCommand>(&*message)) {
            m_track.setPower(power->on);
            m_out += dccex::powerReply(power->on);
        } else if (std::holds_alternative<dccex::StatusRequest>(*message)) {
            m_out += dccex::powerReply(m_track.power());
            m_out += dccex::hello(kIdentification);
        } else if (const auto* throttle = std::get_if<dccex::Throttle>(&*message)) {
            LocoSpeed speed;
            speed.mode = StepMode::Steps128;
            speed.direction = throttle->direction;
            speed.emergencyStop = throttle->speed == dccex::kEmergencyStopSpeed;
            speed.step = speed.emergencyStop ? 0 : throttle->speed;
            m_track.drive(throttle->cab, speed);
            if (throttle->cab == address) {
                sendLoco();
            }
        } else if (const auto* ask = std::get_if<dccex::LocoRequest>(&*message)) {
            if (ask->cab == address) {
                sendLoco();
            }
        } else if (std::holds_alternative<dccex::EmergencyStopAll>(*message)) {
            m_track.stopAll();
            sendLoco();
        } else if (const auto* pom = std::get_if<dccex::WriteCvOnMain>(&*message)) {
            if (pom->cab == address) {
                m_track.loco().decoder().writeCv(pom->cv, static_cast<std::uint8_t>(pom->value));
            }
        }
    }
}

void SimulatedDccEx::shortCircuit() {
    m_track.shortTrack();
    if (!m_silent) {
        m_out += "<* TRACK MAIN ALERT OVERLOAD *>\n";
        m_out += dccex::powerReply(false, "MAIN");
    }
}

void SimulatedDccEx::emergencyStop() {
    m_track.stopAll();
    sendLoco();
}

std::string SimulatedDccEx::takeText() {
    std::string out;
    out.swap(m_out);
    return out;
}

} // namespace quendar::layout
