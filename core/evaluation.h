#pragma once
// The meaning of one measurement record and its evaluation into texts, digits, a log line and a
// statistics update.

#include "core/ui.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace quendar {

/// The fifteen byte values of one data block from the device (index 14 is the check byte).
using MeasurementRecord = std::array<std::uint8_t, 15>;

/// The byte index of each field in a record.
enum RecordField : std::size_t {
    kRecordScale = 1,        ///< index into kScaleTable
    kRecordMethod = 2,       ///< index into kMethodTable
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

/// The check byte a record must carry: the XOR of its bytes 0 to 13.
[[nodiscard]] std::uint8_t recordCheckByte(const MeasurementRecord& record);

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

/// The three distance fields of `distanceMm` (0 to 999).
[[nodiscard]] constexpr std::array<int, 3> distanceFields(int distanceMm) {
    return {distanceMm / 100, distanceMm / 10 % 10, distanceMm % 10};
}

/// The record holding `fields` (each taken modulo 256), byte 0 zero and the right check byte.
[[nodiscard]] MeasurementRecord buildRecord(const RecordFields& fields);

/// From this speed on a measurement counts as too fast: it is shown as such, never logged or
/// counted, so every counted speed lies below it.
inline constexpr float kSpeedLimitKmh = 1000.0f;

/// One row of the scale table.
struct ScaleRow {
    std::string_view label; ///< shown and logged unchanged, e.g. "1:87"
    float ratio;            ///< the scale ratio, e.g. 87
    float factor;           ///< the NEM 661 exaggeration factor
};

/// The ten model scales, indexed by field 1 of a record.
extern const std::array<ScaleRow, 10> kScaleTable;
/// The two method labels (Windows-1252), indexed by field 2 of a record.
extern const std::array<std::string_view, 2> kMethodTable;

/// Receives the data line of every accepted measurement.
class DataLineWriter {
public:
    virtual ~DataLineWriter() = default;
    /// Writes one data line if a log file is open; otherwise does nothing.
    virtual void writeDataLine(std::string_view scaleLabel, std::string_view methodLabel,
                               int distanceMm, float timeMs, float speedKmh) = 0;
};

/// Receives every accepted speed.
class SpeedSink {
public:
    virtual ~SpeedSink() = default;
    /// Counts `speedKmh` if the statistics are on; otherwise does nothing.
    virtual void updateStatistics(float speedKmh) = 0;
};

/// What the device protocol asks of the evaluation.
class ResultEvaluator {
public:
    virtual ~ResultEvaluator() = default;
    /// Turns a record whose check byte was verified into texts, digits, log line and statistics.
    /// Only a valid speed (a number below 1000 km/h from a known scale and method) is logged
    /// and counted.
    virtual void evaluateRecord(const MeasurementRecord& record) = 0;
    /// Puts the distance/time and speed lines back into their waiting form.
    virtual void clearResultTexts() = 0;
};

/// Speed evaluation of measurement records.
class Evaluator final : public ResultEvaluator {
public:
    /// All references must outlive the evaluator.
    Evaluator(StatusLines& lines, PanelControl& panel, DataLineWriter& log, SpeedSink& statistics);

    void evaluateRecord(const MeasurementRecord& record) override;
    void clearResultTexts() override;

    /// Distance in mm of the last record evaluated; 0 before the first.
    [[nodiscard]] int lastDistance() const { return m_lastDistance; }

private:
    StatusLines& m_lines;
    PanelControl& m_panel;
    DataLineWriter& m_log;
    SpeedSink& m_statistics;
    int m_lastDistance = 0;
};

} // namespace quendar
