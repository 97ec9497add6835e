#pragma once
// A Z21 over UDP: the client's side of the LAN protocol behind the CommandStation seam.

#include "station/station_base.h"

#include <set>

namespace quendar {

/// Talks to a Z21. At open it asks for the broadcasts it needs (driving and system state) and
/// for the system state; it asks for the system state again every keepAliveMs, which keeps the
/// station from dropping this client and tells the power, short-circuit and emergency-stop state.
/// On close, after the stops, it logs off.
class Z21Station final : public StationBase {
public:
    /// The transport must outlive the station; it carries one datagram per send().
    explicit Z21Station(StationTransport& transport, StationTiming timing = {});

private:
    bool sendOpening() override;
    bool sendPower(bool on) override;
    bool sendDrive(int address, const LocoSpeed& speed) override;
    bool sendEmergencyStop(int address, const LocoSpeed& last) override;
    bool sendCvWrite(int address, int cv, int value) override;
    bool sendLocoRequest(int address) override;
    bool sendKeepAlive() override;
    void sendClosing() override;
    [[nodiscard]] bool keepAliveOnlyWhenQuiet() const override { return false; }
    void decode(std::span<const std::uint8_t> bytes) override;

    std::set<int> m_asked; // addresses whose loco info broadcasts were asked for
};

} // namespace quendar
