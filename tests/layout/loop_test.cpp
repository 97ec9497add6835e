// The loop and its device: the bytes of a pass in each direction, the record's time for the
// modelled speed, the request and cancel bytes, and the time scale.

#include "layout/loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace quendar::layout {
namespace {

using ByteList = std::vector<std::uint8_t>;

int countOf(const MeasurementRecord& r) {
    return r[kRecordCountLow] | (r[kRecordCountMiddle] << 8) | (r[kRecordCountHigh] << 16);
}

TEST(PassRecord, CarriesTheTimeAsCountsAndTheSpeedsDigits) {
    LoopGeometry geometry; // 1:87, 500 mm, no exaggeration
    const MeasurementRecord r = passRecord(geometry, 1000.0);
    RecordFields expected;
    expected.scale = 5;
    expected.distance = {5, 0, 0};
    expected.count = 10017;      // 1000 ms / 0.09982639 ms
    expected.digits = {1, 5, 7}; // 87 * 500 mm * 3.6 / 1000 ms = 156.6 km/h
    EXPECT_EQ(r, buildRecord(expected));

    geometry.method = 1; // exaggeration 1.3 for 1:87: 120.5 km/h
    const MeasurementRecord nem = passRecord(geometry, 1000.0);
    EXPECT_EQ(nem[kRecordMethod], 1);
    EXPECT_EQ((ByteList{nem[kRecordDigit1], nem[kRecordDigit2], nem[kRecordDigit3]}),
              (ByteList{1, 2, 0}));

    const MeasurementRecord tooLong = passRecord(geometry, 2'000'000.0);
    EXPECT_NE(tooLong[kRecordTimeOverflow], 0);
    EXPECT_EQ(tooLong[kRecordCheck], recordCheckByte(tooLong));
}

// A locomotive at a steady 250 mm/s forward (no momentum, no noise).
struct SteadyLoop {
    explicit SteadyLoop(LoopGeometry geometry, Direction direction = Direction::Forward)
        : loco(3, MotorModel{250.0, 0.0, 1.0, 1.0}), loop(geometry, loco) {
        loco.decoder().writeCv(kCvAcceleration, 0);
        loco.decoder().writeCv(kCvDeceleration, 0);
        LocoSpeed speed;
        speed.mode = StepMode::Steps28;
        speed.step = 28;
        speed.direction = direction;
        loco.decoder().command(speed);
    }
    SimulatedLoco loco;
    LayoutLoop loop;
};

LoopGeometry quiet() {
    LoopGeometry geometry;
    geometry.noiseFraction = 0.0;
    geometry.startMm = 1500.0; // 500 mm (2 s) before the section going forward
    return geometry;
}

TEST(LayoutLoop, APassGivesItsDirectionThenResultReadyThenTheRecordOnRequest) {
    struct Case {
        bool forwardIsLeftToRight;
        Direction direction;
        double startMm;
        std::uint8_t opening;
    };
    const std::vector<Case> cases = {
        {true, Direction::Forward, 1500.0, kRunLeftToRight},
        {true, Direction::Reverse, 1000.0, kRunRightToLeft},
        {false, Direction::Forward, 1000.0, kRunRightToLeft},
    };
    for (const Case& c : cases) {
        LoopGeometry geometry = quiet();
        geometry.forwardIsLeftToRight = c.forwardIsLeftToRight;
        geometry.startMm = c.startMm;
        SteadyLoop s(geometry, c.direction);
        s.loop.advance(1990);
        EXPECT_TRUE(s.loop.takeDeviceBytes().empty());
        s.loop.advance(2010);
        EXPECT_EQ(s.loop.takeDeviceBytes(), ByteList{c.opening});
        s.loop.advance(3990);
        EXPECT_TRUE(s.loop.takeDeviceBytes().empty());
        s.loop.advance(4010);
        EXPECT_EQ(s.loop.takeDeviceBytes(), ByteList{kResultReady});
        s.loop.advance(4500);
        EXPECT_TRUE(s.loop.takeDeviceBytes().empty()); // nothing until asked
        s.loop.receive(ByteList{kRequestBlock});
        const ByteList block = s.loop.takeDeviceBytes();
        ASSERT_EQ(block.size(), 15u);
        MeasurementRecord record{};
        std::copy(block.begin(), block.end(), record.begin());
        EXPECT_EQ(record, passRecord(geometry, 2000.0));
        s.loop.receive(ByteList{kRequestBlock}); // asked twice: one record only
        EXPECT_TRUE(s.loop.takeDeviceBytes().empty());
        EXPECT_EQ(s.loop.passes(), 1);
    }
}

TEST(LayoutLoop, TheNoiseMovesEachPassALittleAndCancelDropsTheRecord) {
    LoopGeometry geometry = quiet();
    geometry.noiseFraction = 0.01;
    SteadyLoop s(geometry);
    std::vector<int> counts;
    for (int lap = 0; lap < 6; ++lap) {
        s.loop.advance(4010 + lap * 8000);
        s.loop.receive(ByteList{kRequestBlock});
        ByteList bytes = s.loop.takeDeviceBytes();
        ASSERT_EQ(bytes.size(), 17u) << lap; // 168, 170, the record
        MeasurementRecord record{};
        std::copy(bytes.begin() + 2, bytes.end(), record.begin());
        counts.push_back(countOf(record));
    }
    for (const int count : counts) {
        EXPECT_NEAR(count, 2000.0 / kCountMs, 2000.0 / kCountMs * 0.01 + 1);
    }
    EXPECT_NE(counts.front(), counts.back());

    s.loop.advance(4010 + 6 * 8000);
    s.loop.receive(ByteList{kCancelMeasurement, kRequestBlock});
    EXPECT_EQ(s.loop.takeDeviceBytes(), (ByteList{kRunLeftToRight, kResultReady}));
}

TEST(LayoutLoop, ALocomotiveThatTurnsInsideTheSectionGivesNoResult) {
    SteadyLoop s(quiet());
    s.loop.advance(3000); // 250 mm into the section
    LocoSpeed back = s.loco.decoder().commanded();
    back.direction = Direction::Reverse;
    s.loco.decoder().command(back);
    s.loop.advance(6000); // out again at the end it came in
    EXPECT_EQ(s.loop.takeDeviceBytes(), ByteList{kRunLeftToRight});
    EXPECT_EQ(s.loop.passes(), 0);
}

TEST(TimeScale, ALapInTheGivenWallTime) {
    const TimeScale scale = TimeScale::forLap(2000.0, 500.0, 1.0); // a 4 s lap in 1 s
    EXPECT_DOUBLE_EQ(scale.factor(), 4.0);
    EXPECT_EQ(scale.simulatedMs(250), 1000);
    EXPECT_EQ(TimeScale().simulatedMs(1234), 1234);
}

} // namespace
} // namespace quendar::layout
