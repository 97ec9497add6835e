#pragma once
// The command station as the profiling run sees it: commands out, the station's reports in,
// whatever protocol and line lie between. Everything happens on the caller's thread: bytes come
// in through receive(), time goes on through tick().

#include "station/station_types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quendar {

/// The line to the station: a UDP socket, a TCP connection or a serial port.
class StationTransport {
public:
    virtual ~StationTransport() = default;
    /// Sends the bytes; for UDP they are one datagram. False if they could not be handed over.
    virtual bool send(std::span<const std::uint8_t> bytes) = 0;
};

/// Something the station told, or its silence.
struct StationReport {
    enum class Kind {
        Answering,     ///< the station is heard: for the first time, or again after a silence
        Silent,        ///< nothing heard for the silence time
        PowerOn,       ///< track power switched on (or found on)
        PowerOff,      ///< track power switched off (or found off)
        ShortCircuit,  ///< the track is shorted; its power is off
        EmergencyStop, ///< every locomotive was stopped at once
        LocoInfo,      ///< the state of one locomotive: address and speed
    };
    Kind kind = Kind::Answering;
    int address = 0; ///< LocoInfo only
    LocoSpeed speed; ///< LocoInfo only
    friend bool operator==(const StationReport&, const StationReport&) = default;
};

/// Why a command did not go out.
enum class StationError {
    None,
    NotOpen,    ///< before open() or after close()
    BadAddress, ///< not 1 to 9999
    BadStep,    ///< beyond the mode's highest step, or negative
    BadCv,      ///< not CV 1 to 1024, or a value not 0 to 255
    SendFailed, ///< the transport refused the bytes
};

/// Timing of the conversation, in milliseconds.
struct StationTiming {
    /// How often the station is asked for a sign of life. The Z21 forgets a client it has not
    /// heard from for 60 s; every 5 s leaves room for many lost datagrams.
    std::int64_t keepAliveMs = 5000;
    /// After this long without a word from the station it counts as silent.
    std::int64_t silentAfterMs = 12000;
};

/// How the locomotives are stopped on the way out.
enum class StopKind {
    Normal,    ///< speed 0, with the decoder's braking
    Emergency, ///< at once: the end is a fault
};

/// A digital command station.
class CommandStation {
public:
    virtual ~CommandStation() = default;

    /// Starts the conversation at nowMs (the clock tick() is given afterwards).
    virtual StationError open(std::int64_t nowMs) = 0;
    /// Switches the track power.
    virtual StationError setTrackPower(bool on) = 0;
    /// Drives a locomotive at a step (0 is stop) in a direction and step mode.
    virtual StationError drive(int address, int step, Direction direction, StepMode mode) = 0;
    /// Speed 0, keeping the direction and step mode last driven (forward, 128 if none).
    virtual StationError stop(int address) = 0;
    /// Stops the locomotive at once.
    virtual StationError emergencyStop(int address) = 0;
    /// Writes a CV on the main (programming on the main; nothing is read back).
    virtual StationError writeCvOnMain(int address, int cv, int value) = 0;
    /// Asks for a LocoInfo report of the address.
    virtual StationError requestLocoInfo(int address) = 0;
    /// Bytes from the station, as they came (for UDP one datagram per call).
    virtual void receive(std::span<const std::uint8_t> bytes) = 0;
    /// Lets time go on: keep-alive and the silence watch. Call it every 100 ms or so.
    virtual void tick(std::int64_t nowMs) = 0;
    /// The reports since the last call, oldest first.
    [[nodiscard]] virtual std::vector<StationReport> takeReports() = 0;
    /// Stops every locomotive commanded since the last close() (so none is left running), then
    /// lets go of the station. Sends nothing when not open. Commands after it fail with NotOpen.
    virtual void close(StopKind how) = 0;
};

} // namespace quendar
