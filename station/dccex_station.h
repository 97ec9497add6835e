#pragma once
// A DCC-EX station over a serial line or TCP: the native text commands behind the
// CommandStation seam.

#include "station/dccex_codec.h"
#include "station/station_base.h"

namespace quendar {

/// Talks to a DCC-EX station. At open it asks for the status ("<s>"), and asks again whenever the
/// station has been quiet for keepAliveMs: a station on a USB serial line restarts when the port
/// opens and misses what comes in the first seconds, and the station has no keep-alive of its
/// own. Any complete message counts as a sign of life. The power state comes from the "<p...>"
/// replies for the main track (those for the programming track alone are not the layout's).
/// Locomotive states come from the "<l ...>" broadcasts, always in 128 steps; an emergency stop
/// of every locomotive ("<!>" from any throttle) shows as LocoInfo reports with emergencyStop set.
/// The station has no log-off: close() sends the stops only.
class DccExStation final : public StationBase {
public:
    /// The transport must outlive the station.
    explicit DccExStation(StationTransport& transport, StationTiming timing = {});

private:
    bool sendOpening() override;
    bool sendPower(bool on) override;
    bool sendDrive(int address, const LocoSpeed& speed) override;
    bool sendEmergencyStop(int address, const LocoSpeed& last) override;
    bool sendCvWrite(int address, int cv, int value) override;
    bool sendLocoRequest(int address) override;
    bool sendKeepAlive() override;
    [[nodiscard]] bool keepAliveOnlyWhenQuiet() const override { return true; }
    void decode(std::span<const std::uint8_t> bytes) override;

    bool sendText(const std::string& text);

    dccex::StreamParser m_parser;
};

} // namespace quendar
