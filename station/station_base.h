#pragma once
// What both station implementations share: checking the arguments, remembering what was
// driven (for the stop on the way out), turning the station's state into reports only when it
// changes, and watching for silence. The protocols supply the bytes.

#include "station/command_station.h"

#include <map>

namespace quendar {

/// A CommandStation over a transport; the protocols fill in the send and decode hooks.
class StationBase : public CommandStation {
public:
    /// The transport must outlive the station.
    StationBase(StationTransport& transport, StationTiming timing);

    StationError open(std::int64_t nowMs) final;
    StationError setTrackPower(bool on) final;
    StationError drive(int address, int step, Direction direction, StepMode mode) final;
    StationError stop(int address) final;
    StationError emergencyStop(int address) final;
    StationError writeCvOnMain(int address, int cv, int value) final;
    StationError requestLocoInfo(int address) final;
    void receive(std::span<const std::uint8_t> bytes) final;
    void tick(std::int64_t nowMs) final;
    [[nodiscard]] std::vector<StationReport> takeReports() final;
    void close(StopKind how) final;

protected:
    // ---- for the protocols: what goes out (false when the transport refused it) ----
    virtual bool sendOpening() = 0;
    virtual bool sendPower(bool on) = 0;
    virtual bool sendDrive(int address, const LocoSpeed& speed) = 0;
    virtual bool sendEmergencyStop(int address, const LocoSpeed& last) = 0;
    virtual bool sendCvWrite(int address, int cv, int value) = 0;
    virtual bool sendLocoRequest(int address) = 0;
    virtual bool sendKeepAlive() = 0;
    /// After the stops on the way out; nothing by default.
    virtual void sendClosing() {}
    /// True where a sign of life is asked for only when the station has been quiet that long
    /// (rather than at a fixed beat).
    [[nodiscard]] virtual bool keepAliveOnlyWhenQuiet() const = 0;
    /// Decodes received bytes and calls the note... functions below.
    virtual void decode(std::span<const std::uint8_t> bytes) = 0;

    // ---- for the protocols: what came in ----
    /// A message came from the station.
    void noteHeard();
    void notePower(bool on);
    void noteShortCircuit(bool active);
    void noteEmergencyStop(bool active);
    void noteLocoInfo(int address, const LocoSpeed& speed);

    /// Sends through the transport.
    bool sendBytes(std::span<const std::uint8_t> bytes);
    /// True while close() sends its stops.
    [[nodiscard]] bool closing() const { return m_closing; }

private:
    StationError checked(bool sent) const;
    void report(StationReport::Kind kind);
    LocoSpeed lastSpeed(int address) const;

    StationTransport& m_transport;
    StationTiming m_timing;
    bool m_open = false;
    bool m_closing = false;
    std::int64_t m_now = 0;
    std::int64_t m_lastHeard = 0;
    std::int64_t m_nextKeepAlive = 0;
    bool m_everHeard = false;
    bool m_silent = false;
    int m_power = -1; // -1 not known yet, else 0 or 1
    bool m_shortCircuit = false;
    bool m_emergencyStop = false;
    std::map<int, LocoSpeed> m_driven; // address -> last speed told, in address order
    std::vector<StationReport> m_reports;
};

} // namespace quendar
