#pragma once
// The data block the measuring device sends after a run, byte by byte, and the status and
// command bytes around it. The program, the simulator and the test tools all read and build
// records through this one description.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quendar {

/// Bytes in one data block, the check byte included.
inline constexpr std::size_t kRecordSize = 15;

/// The byte values of one data block from the device (the last is the check byte).
using MeasurementRecord = std::array<std::uint8_t, kRecordSize>;

/// The byte index of each field in a record.
enum RecordField : std::size_t {
    kRecordScale = 1,        ///< index into the scale table
    kRecordMethod = 2,       ///< index into the method table
    kRecordHundreds = 3,     ///< the distance in mm: hundreds,
    kRecordTens = 4,         ///< tens
    kRecordOnes = 5,         ///< and ones
    kRecordCountLow = 6,     ///< the time count, 24 bits, low byte first
    kRecordCountMiddle = 7,  ///<
    kRecordCountHigh = 8,    ///<
    kRecordTimeOverflow = 9, ///< non-zero: the time count overflowed
    kRecordDigit1 = 10,      ///< the three digits (0 to 9) the panel shows
    kRecordDigit2 = 11,      ///<
    kRecordDigit3 = 12,      ///<
    kRecordDashes = 13,      ///< non-zero: the panel shows dashes instead
    kRecordCheck = 14,       ///< the XOR of bytes 0 to 13
};

/// Status bytes the device sends.
enum class DeviceCode : std::uint8_t {
    Ready = 167,
    RunLeftToRight = 168,
    RunRightToLeft = 169,
    ResultReady = 170,
    Reset = 171,
};

/// Command bytes the program sends.
enum class HostCommand : std::uint8_t {
    RequestBlock = 105,
    CancelMeasurement = 151,
};

/// The length of one time count in ms. Every formula over counts uses this single-precision
/// value, so the program, the simulator and the tools agree to the last bit.
inline constexpr float kTickMs = 0.09982639f;

/// Largest time count the three count bytes can carry.
inline constexpr std::uint32_t kMaxTimeCount = 0xFFFFFF;

/// The check byte a record must carry: the XOR of its bytes 0 to 13.
[[nodiscard]] std::uint8_t recordCheckByte(const MeasurementRecord& record);

/// The distance in mm the three distance fields give (hundreds field up to 255).
[[nodiscard]] int recordDistanceMm(const MeasurementRecord& record);

/// The 24-bit time count of the three count fields.
[[nodiscard]] std::uint32_t recordTimeCount(const MeasurementRecord& record);

/// A record's fields by meaning, for building records in tests and tools.
struct RecordFields {
    int scale = 0;
    int method = 0;
    std::array<int, 3> distance{}; ///< hundreds, tens and ones of the distance in mm
    int count = 0;                 ///< the time count (24 bits used)
    int overflow = 0;
    std::array<int, 3> digits{};
    int dashes = 0;
};

/// The three distance fields of `distanceMm` (0 to 999; larger values put the excess hundreds
/// into the hundreds field).
[[nodiscard]] constexpr std::array<int, 3> distanceFields(int distanceMm) {
    return {distanceMm / 100, distanceMm / 10 % 10, distanceMm % 10};
}

/// The record holding `fields` (each taken modulo 256), byte 0 zero and the right check byte.
[[nodiscard]] MeasurementRecord buildRecord(const RecordFields& fields);

} // namespace quendar
