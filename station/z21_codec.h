#pragma once
// The Z21 LAN protocol: the datagrams the program sends to a Z21 and those it answers with, as
// exact bytes. Both sides are here so that the simulated station speaks through the same code.
//
// Every message is DataLen (2 bytes, little-endian, counting itself), Header (2 bytes,
// little-endian), then the data. X-Bus messages have the header 0x0040 and end in a check byte,
// the XOR of the X-Header and every data byte after it.

#include "station/station_types.h"

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace quendar::z21 {

/// The station's UDP port.
inline constexpr std::uint16_t kPort = 21105;

/// Broadcast flag: track power, short circuit, emergency stop and the loco info of the addresses
/// this client asked about.
inline constexpr std::uint32_t kBroadcastDrivingSwitching = 0x00000001;
/// Broadcast flag: LAN_SYSTEMSTATE_DATACHANGED whenever the station's state changes.
inline constexpr std::uint32_t kBroadcastSystemState = 0x00000100;

/// Bits of the central state byte.
inline constexpr std::uint8_t kCentralEmergencyStop = 0x01;
inline constexpr std::uint8_t kCentralTrackVoltageOff = 0x02;
inline constexpr std::uint8_t kCentralShortCircuit = 0x04;
inline constexpr std::uint8_t kCentralProgrammingMode = 0x20;

/// The XOR of every byte given (the X-Bus check byte when given the X-Header and its data).
[[nodiscard]] std::uint8_t xorByte(std::span<const std::uint8_t> bytes);

/// True where the address goes out with the long-address mark: 128 and above.
[[nodiscard]] constexpr bool isLongAddress(int address) {
    return address >= 128;
}

/// The address as its two bytes, the high one with 0xC0 set for a long address.
/// Precondition: isValidLocoAddress(address).
[[nodiscard]] std::uint8_t addressHigh(int address);
[[nodiscard]] std::uint8_t addressLow(int address);
/// The address from its two bytes; the two mark bits are not part of it.
[[nodiscard]] int decodeAddress(std::uint8_t high, std::uint8_t low);

/// The speed byte RVVVVVVV (R set for forward). Precondition: the step within its mode.
[[nodiscard]] std::uint8_t encodeSpeedByte(const LocoSpeed& speed);
/// The speed of a speed byte in the given mode (the stop and emergency-stop alternatives of the
/// 28-step table read as stop and emergency stop).
[[nodiscard]] LocoSpeed decodeSpeedByte(StepMode mode, std::uint8_t byte);

// ---- Client to station ----------------------------------------------------------------------

/// LAN_SET_BROADCASTFLAGS.
[[nodiscard]] Bytes setBroadcastFlags(std::uint32_t flags);
/// LAN_X_SET_TRACK_POWER_ON / LAN_X_SET_TRACK_POWER_OFF.
[[nodiscard]] Bytes setTrackPower(bool on);
/// LAN_X_SET_LOCO_DRIVE. Preconditions: valid address, step within its mode.
[[nodiscard]] Bytes setLocoDrive(int address, const LocoSpeed& speed);
/// LAN_X_SET_LOCO_E_STOP. Precondition: valid address.
[[nodiscard]] Bytes setLocoEmergencyStop(int address);
/// LAN_X_GET_LOCO_INFO (also asks for that address's loco info broadcasts).
[[nodiscard]] Bytes getLocoInfo(int address);
/// LAN_X_CV_POM_WRITE_BYTE. Preconditions: valid address, CV 1 to 1024, value 0 to 255.
[[nodiscard]] Bytes cvPomWriteByte(int address, int cv, std::uint8_t value);
/// LAN_SYSTEMSTATE_GETDATA.
[[nodiscard]] Bytes systemStateGetData();
/// LAN_LOGOFF.
[[nodiscard]] Bytes logoff();

// ---- Station to client ----------------------------------------------------------------------

/// What LAN_X_LOCO_INFO says about one locomotive.
struct LocoInfo {
    int address = 0;
    LocoSpeed speed;
    bool busy = false; ///< another client drives it too
    friend bool operator==(const LocoInfo&, const LocoInfo&) = default;
};

/// What LAN_SYSTEMSTATE_DATACHANGED says.
struct SystemState {
    std::int16_t mainCurrentMa = 0;
    std::int16_t progCurrentMa = 0;
    std::int16_t filteredMainCurrentMa = 0;
    std::int16_t temperatureC = 0;
    std::uint16_t supplyVoltageMv = 0;
    std::uint16_t trackVoltageMv = 0;
    std::uint8_t centralState = 0;   ///< kCentral... bits
    std::uint8_t centralStateEx = 0; ///< overheating, power lost, external and internal short
    std::uint8_t capabilities = 0;
    friend bool operator==(const SystemState&, const SystemState&) = default;
};

/// LAN_X_LOCO_INFO, with the functions all off. Precondition: valid address and speed.
[[nodiscard]] Bytes locoInfo(const LocoInfo& info);
/// LAN_X_BC_TRACK_POWER_OFF / LAN_X_BC_TRACK_POWER_ON.
[[nodiscard]] Bytes broadcastTrackPower(bool on);
/// LAN_X_BC_TRACK_SHORT_CIRCUIT.
[[nodiscard]] Bytes broadcastShortCircuit();
/// LAN_X_BC_STOPPED (emergency stop of everything).
[[nodiscard]] Bytes broadcastStopped();
/// LAN_SYSTEMSTATE_DATACHANGED.
[[nodiscard]] Bytes systemStateDataChanged(const SystemState& state);

// ---- Decoding either side -------------------------------------------------------------------

struct SetBroadcastFlags {
    std::uint32_t flags = 0;
    friend bool operator==(const SetBroadcastFlags&, const SetBroadcastFlags&) = default;
};
struct SetTrackPower {
    bool on = false;
    friend bool operator==(const SetTrackPower&, const SetTrackPower&) = default;
};
struct SetLocoDrive {
    int address = 0;
    LocoSpeed speed;
    friend bool operator==(const SetLocoDrive&, const SetLocoDrive&) = default;
};
struct SetLocoEmergencyStop {
    int address = 0;
    friend bool operator==(const SetLocoEmergencyStop&, const SetLocoEmergencyStop&) = default;
};
struct GetLocoInfo {
    int address = 0;
    friend bool operator==(const GetLocoInfo&, const GetLocoInfo&) = default;
};
struct CvPomWriteByte {
    int address = 0;
    int cv = 0; ///< 1 to 1024
    std::uint8_t value = 0;
    friend bool operator==(const CvPomWriteByte&, const CvPomWriteByte&) = default;
};
struct SystemStateGetData {
    friend bool operator==(const SystemStateGetData&, const SystemStateGetData&) = default;
};
struct Logoff {
    friend bool operator==(const Logoff&, const Logoff&) = default;
};
struct TrackPowerBroadcast {
    bool on = false;
    friend bool operator==(const TrackPowerBroadcast&, const TrackPowerBroadcast&) = default;
};
struct ShortCircuitBroadcast {
    friend bool operator==(const ShortCircuitBroadcast&, const ShortCircuitBroadcast&) = default;
};
struct StoppedBroadcast {
    friend bool operator==(const StoppedBroadcast&, const StoppedBroadcast&) = default;
};

/// One message of a datagram.
using Message =
    std::variant<SetBroadcastFlags, SetTrackPower, SetLocoDrive, SetLocoEmergencyStop, GetLocoInfo,
                 CvPomWriteByte, SystemStateGetData, Logoff, LocoInfo, TrackPowerBroadcast,
                 ShortCircuitBroadcast, StoppedBroadcast, SystemState>;

/// Every known message of one datagram, in order. A message whose length field runs past the
/// datagram ends the decoding; an unknown one, one of the wrong length, or an X-Bus message with
/// a wrong check byte is skipped. Never reads outside the bytes given.
[[nodiscard]] std::vector<Message> decodeDatagram(std::span<const std::uint8_t> datagram);

} // namespace quendar::z21
