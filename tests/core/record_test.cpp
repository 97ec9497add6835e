// The data block byte by byte: the check byte, the distance and the time count over blocks
// written out as the device sends them, and the builder laying its fields where the device does.

#include "core/record.h"

#include <gtest/gtest.h>

namespace quendar {
namespace {

struct CheckCase {
    const char* name;
    MeasurementRecord bytes; ///< the last byte is whatever arrived, never part of the sum
    std::uint8_t check;
};

TEST(RecordTest, CheckByteIsTheXorOfBytes0To13) {
    const CheckCase cases[] = {
        {"all zero", {}, 0x00},
        {"worked example",
         {0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x10, 0x27, 0x00, 0x00, 0x01, 0x05, 0x07, 0x00, 0xFF},
         0x34},
        {"worked example with the dash flag",
         {0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x10, 0x27, 0x00, 0x00, 0x01, 0x05, 0x07, 0x01, 0x00},
         0x35},
        {"byte 0 alone", {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, 0x80},
        {"byte 13 alone", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x00}, 0x20},
        {"one bit per byte",
         {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x00},
         0xC0},
    };
    for (const CheckCase& c : cases) {
        EXPECT_EQ(recordCheckByte(c.bytes), c.check) << c.name;
    }
}

TEST(RecordTest, DistanceAndCountFromTheirBytes) {
    const MeasurementRecord largest = {0x00, 0x00, 0x00, 0xFF, 0x09, 0x09, 0xFF, 0xFF,
                                       0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(recordDistanceMm(largest), 25599);
    EXPECT_EQ(recordTimeCount(largest), 16777215u);
    const MeasurementRecord mixed = {0, 0, 0, 0x05, 0x0C, 0x03, 0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(recordDistanceMm(mixed), 623); // a tens field above 9 keeps its weight
    EXPECT_EQ(recordTimeCount(mixed), 0x030201u);
}

TEST(RecordTest, BuilderPutsEachFieldWhereTheDeviceDoes) {
    const MeasurementRecord expected = {0x00, 0x07, 0x01, 0x01, 0x02, 0x03, 0x10, 0x27,
                                        0x00, 0x02, 0x01, 0x05, 0x07, 0x01, 0x00};
    MeasurementRecord built = buildRecord({.scale = 7,
                                           .method = 1,
                                           .distance = distanceFields(123),
                                           .count = 10000,
                                           .overflow = 2,
                                           .digits = {1, 5, 7},
                                           .dashes = 1});
    EXPECT_EQ(built[kRecordCheck],
              0x07 ^ 0x01 ^ 0x01 ^ 0x02 ^ 0x03 ^ 0x10 ^ 0x27 ^ 0x02 ^ 0x01 ^ 0x05 ^ 0x07 ^ 0x01);
    built[kRecordCheck] = 0x00;
    EXPECT_EQ(built, expected);
}

} // namespace
} // namespace quendar
