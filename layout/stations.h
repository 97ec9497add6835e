#pragma once
// The simulated command stations, one per protocol, over one simulated locomotive. They take
// the client's bytes, act on the locomotive and the track power, and answer through the
// station-side encoders of the station codecs. Fault switches let tests make a station fall
// silent, short the track or stop everything.

#include "layout/locomotive.h"
#include "station/dccex_codec.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quendar::layout {

/// What both simulated stations share: the track power, the emergency stop, the locomotive.
class SimulatedTrack {
public:
    /// The locomotive must outlive the track. The power starts on.
    explicit SimulatedTrack(SimulatedLoco& loco) : m_loco(loco) {}

    [[nodiscard]] SimulatedLoco& loco() { return m_loco; }
    [[nodiscard]] bool power() const { return m_power; }
    [[nodiscard]] bool shortCircuit() const { return m_shortCircuit; }
    [[nodiscard]] bool emergencyStopped() const { return m_emergencyStop; }

    /// Switching on ends a short circuit and an emergency stop.
    void setPower(bool on);
    /// The track shorts: the power goes off.
    void shortTrack();
    /// Every locomotive stops at once (speed 0 kept as its speed).
    void stopAll();
    /// A speed for the locomotive (ignored for other addresses); it ends the emergency stop.
    void drive(int address, const LocoSpeed& speed);

private:
    SimulatedLoco& m_loco;
    bool m_power = true;
    bool m_shortCircuit = false;
    bool m_emergencyStop = false;
};

/// A Z21 answering one client.
///
/// LAN_SYSTEMSTATE_GETDATA is answered with LAN_SYSTEMSTATE_DATACHANGED; LAN_X_GET_LOCO_INFO
/// with LAN_X_LOCO_INFO, and the address is remembered for later loco info. With broadcast
/// flag 1 set the client hears the track power, short circuit and emergency stop broadcasts and
/// the loco info of remembered addresses after every drive or stop; with flag 0x100 the system
/// state whenever it changes. LAN_LOGOFF forgets the flags and addresses. POM writes go to the
/// decoder at once.
class SimulatedZ21 {
public:
    /// The track must outlive the station.
    explicit SimulatedZ21(SimulatedTrack& track) : m_track(track) {}

    /// One datagram from the client.
    void receive(std::span<const std::uint8_t> datagram);
    /// The datagrams for the client since the last call.
    [[nodiscard]] std::vector<Bytes> takeDatagrams();

    /// Fault switches: a silent station takes nothing in and sends nothing.
    void setSilent(bool silent) { m_silent = silent; }
    void shortCircuit();
    void emergencyStop();

    /// The broadcast flags the client asked for.
    [[nodiscard]] std::uint32_t broadcastFlags() const { return m_flags; }

private:
    void send(Bytes datagram);
    void sendLocoInfo();
    void stateChanged();

    SimulatedTrack& m_track;
    std::uint32_t m_flags = 0;
    bool m_subscribed = false;
    bool m_silent = false;
    std::vector<Bytes> m_out;
};

/// A DCC-EX station answering one throttle over a byte stream.
///
/// "<1>"/"<0>" switch the power, answered "<p1>"/"<p0>"; "<s>" is answered with the power and
/// the "<iDCC-EX ...>" line; "<t cab speed dir>" drives (-1 stops at once) and "<t cab>" asks,
/// both answered with the "<l ...>" broadcast, as is "<!>" for the locomotive; "<w cab cv value>"
/// goes to the decoder at once and has no answer.
class SimulatedDccEx {
public:
    /// The station's identification after the "i".
    static constexpr const char* kIdentification = "DCC-EX V-5.0.0 / SIM / QUENDAR G-layout";

    /// The track must outlive the station.
    explicit SimulatedDccEx(SimulatedTrack& track) : m_track(track) {}

    /// Bytes from the throttle, in chunks of any size.
    void receive(std::span<const std::uint8_t> bytes);
    /// The text for the throttle since the last call.
    [[nodiscard]] std::string takeText();

    /// Fault switches, as for the Z21.
    void setSilent(bool silent) { m_silent = silent; }
    void shortCircuit();
    void emergencyStop();

private:
    void sendLoco();

    SimulatedTrack& m_track;
    dccex::StreamParser m_parser;
    bool m_silent = false;
    std::string m_out;
};

} // namespace quendar::layout
