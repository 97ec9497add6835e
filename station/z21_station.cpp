#include "station/z21_station.h"

#include "station/z21_codec.h"

namespace quendar {

Z21Station::Z21Station(StationTransport& transport, StationTiming timing)
    : StationBase(transport, timing) {}

bool Z21Station::sendOpening() {
    m_asked.clear();
    const bool flags = sendBytes(
        z21::setBroadcastFlags(z21::kBroadcastDrivingSwitching | z21::kBroadcastSystemState));
    const bool state = sendBytes(z21::systemStateGetData());
    return flags && state;
}

bool Z21Station::sendPower(bool on) {
    return sendBytes(z21::setTrackPower(on));
}

bool Z21Station::sendDrive(int address, const LocoSpeed& speed) {
    const bool sent = sendBytes(z21::setLocoDrive(address, speed));
    // The station broadcasts a locomotive's state only to clients that asked about it once;
    // on the way out nothing more is asked.
    if (!closing() && !m_asked.contains(address)) {
        return sendLocoRequest(address) && sent;
    }
    return sent;
}

bool Z21Station::sendEmergencyStop(int address, const LocoSpeed&) {
    return sendBytes(z21::setLocoEmergencyStop(address));
}

bool Z21Station::sendCvWrite(int address, int cv, int value) {
    return sendBytes(z21::cvPomWriteByte(address, cv, static_cast<std::uint8_t>(value)));
}

bool Z21Station::sendLocoRequest(int address) {
    m_asked.insert(address);
    return sendBytes(z21::getLocoInfo(address));
}

bool Z21Station::sendKeepAlive() {
    return sendBytes(z21::systemStateGetData());
}

void Z21Station::sendClosing() {
    sendBytes(z21::logoff());
}

void Z21Station::decode(std::span<const std::uint8_t> bytes) {
    for (const z21::Message& message : z21::decodeDatagram(bytes)) {
        if (const auto* power = std::get_if<z21::TrackPowerBroadcast>(&message)) {
            noteHeard();
            if (power->on) {
                // Switching on is also how the layout resumes after an emergency stop or a
                // short, even where the power never went off.
                noteShortCircuit(false);
                noteEmergencyStop(false);
            }
            notePower(power->on);
        } else if (std::holds_alternative<z21::ShortCircuitBroadcast>(message)) {
            noteHeard();
            noteShortCircuit(true);
        } else if (std::holds_alternative<z21::StoppedBroadcast>(message)) {
            noteHeard();
            noteEmergencyStop(true);
        } else if (const auto* state = std::get_if<z21::SystemState>(&message)) {
            noteHeard();
            // Power first: power coming on clears the other two, which the same state may
            // still show.
            notePower((state->centralState & z21::kCentralTrackVoltageOff) == 0);
            noteShortCircuit((state->centralState & z21::kCentralShortCircuit) != 0);
            noteEmergencyStop((state->centralState & z21::kCentralEmergencyStop) != 0);
        } else if (const auto* info = std::get_if<z21::LocoInfo>(&message)) {
            noteHeard();
            noteLocoInfo(info->address, info->speed);
        }
        // A client's request here came from no station: it is neither news nor a sign of life.
    }
}

} // namespace quendar
