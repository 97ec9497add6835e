#include "core/record.h"

namespace quendar {

std::uint8_t recordCheckByte(const MeasurementRecord& record) {
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < kRecordCheck; ++i) {
        check ^= record[i];
    }
    return check;
}

int recordDistanceMm(const MeasurementRecord& record) {
    return 100 * record[kRecordHundreds] + 10 * record[kRecordTens] + record[kRecordOnes];
}

std::uint32_t recordTimeCount(const MeasurementRecord& record) {
    return record[kRecordCountLow] | std::uint32_t{record[kRecordCountMiddle]} << 8 |
           std::uint32_t{record[kRecordCountHigh]} << 16;
}

MeasurementRecord buildRecord(const RecordFields& fields) {
    const auto byte = [](int value) { return static_cast<std::uint8_t>(value & 0xFF); };
    MeasurementRecord record{};
    record[kRecordScale] = byte(fields.scale);
    record[kRecordMethod] = byte(fields.method);
    record[kRecordHundreds] = byte(fields.distance[0]);
    record[kRecordTens] = byte(fields.distance[1]);
    record[kRecordOnes] = byte(fields.distance[2]);
    record[kRecordCountLow] = byte(fields.count);
    record[kRecordCountMiddle] = byte(fields.count >> 8);
    record[kRecordCountHigh] = byte(fields.count >> 16);
    record[kRecordTimeOverflow] = byte(fields.overflow);
    record[kRecordDigit1] = byte(fields.digits[0]);
    record[kRecordDigit2] = byte(fields.digits[1]);
    record[kRecordDigit3] = byte(fields.digits[2]);
    record[kRecordDashes] = byte(fields.dashes);
    record[kRecordCheck] = recordCheckByte(record);
    return record;
}

} // namespace quendar
