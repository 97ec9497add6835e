#include "station/dccex_station.h"

namespace quendar {

DccExStation::DccExStation(StationTransport& transport, StationTiming timing)
    : StationBase(transport, timing) {}

bool DccExStation::sendText(const std::string& text) {
    return sendBytes(std::span<const std::uint8_t>{
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool DccExStation::sendOpening() {
    m_parser = dccex::StreamParser{};
    return sendText(dccex::statusRequest());
}

bool DccExStation::sendPower(bool on) {
    return sendText(dccex::powerCommand(on));
}

bool DccExStation::sendDrive(int address, const LocoSpeed& speed) {
    return sendText(
        dccex::throttle(address, dccex::throttleSpeed(speed.mode, speed.step), speed.direction));
}

bool DccExStation::sendEmergencyStop(int address, const LocoSpeed& last) {
    return sendText(dccex::throttle(address, dccex::kEmergencyStopSpeed, last.direction));
}

bool DccExStation::sendCvWrite(int address, int cv, int value) {
    return sendText(dccex::writeCvOnMain(address, cv, value));
}

bool DccExStation::sendLocoRequest(int address) {
    return sendText(dccex::requestLoco(address));
}

bool DccExStation::sendKeepAlive() {
    return sendText(dccex::statusRequest());
}

void DccExStation::decode(std::span<const std::uint8_t> bytes) {
    for (const std::string& body : m_parser.feed(bytes)) {
        noteHeard();
        const auto message = dccex::decodeMessage(body);
        if (!message) {
            continue;
        }
        if (const auto* power = std::get_if<dccex::PowerState>(&*message)) {
            if (power->track != "PROG") {
                notePower(power->on);
            }
        } else if (const auto* loco = std::get_if<dccex::LocoState>(&*message)) {
            noteLocoInfo(loco->cab, loco->speed);
        }
    }
}

} // namespace quendar
