#pragma once
// What one measurement is, whichever way it arrived: evaluated from a device record or read
// back from a log. The evaluation's arithmetic lives here as pure functions over the record.

#include "core/record.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quendar {

/// From this speed on a measurement counts as too fast: it is shown as such, never logged or
/// counted, so every counted speed lies below it.
inline constexpr float kSpeedLimitKmh = 1000.0f;

/// One row of the scale table.
struct ScaleRow {
    std::string_view label; ///< shown and logged unchanged, e.g. "1:87"
    float ratio;            ///< the scale ratio, e.g. 87
    float factor;           ///< the NEM 661 exaggeration factor
};

/// The ten model scales, indexed by the scale field of a record.
extern const std::array<ScaleRow, 10> kScaleTable;
/// The two method labels (Windows-1252), indexed by the method field of a record.
extern const std::array<std::string_view, 2> kMethodTable;

/// How a measurement came out.
enum class MeasurementValidity : std::uint8_t {
    Valid,        ///< a finite speed below kSpeedLimitKmh from a known scale and method
    UnknownRow,   ///< the scale or the method has no table row, so there is no speed
    TimeOverflow, ///< the time count overflowed: neither time nor speed
    NoSpeed,      ///< 0 mm in 0 ms: the speed is not a number
    TooFast,      ///< the speed is kSpeedLimitKmh or more (an infinite one included)
};

/// One measurement. Only a valid one is logged and counted.
struct Measurement {
    std::string scale;  ///< the scale label (Windows-1252); empty for a scale without a row
    std::string method; ///< the method label (Windows-1252); empty for a method without a row
    std::int64_t distanceMm = 0; ///< the measuring distance (a log may hold any written one)
    double timeMs = 0.0;   ///< from a record: its single-precision value; from a log: as written
    double speedKmh = 0.0; ///< likewise
    MeasurementValidity validity = MeasurementValidity::Valid;

    /// The distance in cm, the nearest double to distanceMm / 10.
    [[nodiscard]] double distanceCm() const { return static_cast<double>(distanceMm) / 10.0; }
    /// True for a measurement that is logged and counted.
    [[nodiscard]] bool valid() const { return validity == MeasurementValidity::Valid; }
};

/// Kilometres in a mile: the one factor between km/h and mph.
inline constexpr double kKmhPerMph = 1.609344;

/// Kilometres per hour in miles per hour.
[[nodiscard]] constexpr double kmhToMph(double kmh) {
    return kmh / kKmhPerMph;
}

/// Miles per hour in kilometres per hour.
[[nodiscard]] constexpr double mphToKmh(double mph) {
    return mph * kKmhPerMph;
}

/// The measuring time in ms of a time count, rounded to single precision.
[[nodiscard]] float timeMsOfCount(std::uint32_t count);

/// The speed in km/h a train of the scale `row` reaches over `distanceMm` in `timeMs`; method 0
/// measures the original speed, any other divides by the row's exaggeration factor. Rounded to
/// single precision; infinite for a time of 0 and NaN for 0 mm in 0 ms.
[[nodiscard]] float speedKmhOf(const ScaleRow& row, int method, int distanceMm, float timeMs);

/// The measurement a record (its check byte already verified) holds. A time overflow gives no
/// time and no speed; a scale or method without a table row gives no speed.
[[nodiscard]] Measurement measurementOf(const MeasurementRecord& record);

} // namespace quendar
