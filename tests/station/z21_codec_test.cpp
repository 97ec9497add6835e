#include "station/z21_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace quendar::z21 {
namespace {

struct DriveCase {
    int address;
    StepMode mode;
    Direction direction;
    int step;
    bool emergency;
    Bytes wire;
};

TEST(Z21Codec, DriveCommandsHaveTheExactBytes) {
    constexpr auto F = Direction::Forward;
    constexpr auto R = Direction::Reverse;
    constexpr auto S14 = StepMode::Steps14;
    constexpr auto S28 = StepMode::Steps28;
    constexpr auto S128 = StepMode::Steps128;
    const DriveCase cases[] = {
        {3, S128, F, 0, false, {0x0A, 0x00, 0x40, 0x00, 0xE4, 0x13, 0x00, 0x03, 0x80, 0x74}},
        {3, S128, R, 1, false, {0x0A, 0x00, 0x40, 0x00, 0xE4, 0x13, 0x00, 0x03, 0x02, 0xF6}},
        {99, S128, F, 126, false, {0x0A, 0x00, 0x40, 0x00, 0xE4, 0x13, 0x00, 0x63, 0xFF, 0x6B}},
        {100, S128, F, 0, true, {0x0A, 0x00, 0x40, 0x00, 0xE4, 0x13, 0x00, 0x64, 0x81, 0x12}},
        {127, S28, F, 1, false, {0x0A, 0x00, 0x40, 0x00, 0xE4, 0x12, 0x00, 0x7F, 0x82, 0x0B}},
        {128, S28, R, 28, false, {0x0A, 0x00, 0x40, 0x00, 0xE4, 0x12, 0xC0, 0x80, 0x1F, 0xA9}},
        {9999, S28, F, 0, true, {0x0A, 0x00, 0x40, 0x00, 0xE4, 0x12, 0xE7, 0x0F, 0x81, 0x9F}},
        {9999, S14, R, 14, false, {0x0A, 0x00, 0x40, 0x00, 0xE4, 0x10, 0xE7, 0x0F, 0x0F, 0x13}},
        {128, S14, F, 0, false, {0x0A, 0x00, 0x40, 0x00, 0xE4, 0x10, 0xC0, 0x80, 0x80, 0x34}},
        {3, S28, F, 2, false, {0x0A, 0x00, 0x40, 0x00, 0xE4, 0x12, 0x00, 0x03, 0x92, 0x67}},
    };
    for (const DriveCase& c : cases) {
        SCOPED_TRACE("address " + std::to_string(c.address) + " step " + std::to_string(c.step));
        const LocoSpeed speed{c.mode, c.direction, c.step, c.emergency};
        EXPECT_EQ(setLocoDrive(c.address, speed), c.wire);
        // The station's side reads back exactly what was meant.
        const auto decoded = decodeDatagram(c.wire);
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0], Message(SetLocoDrive{c.address, speed}));
    }
}

TEST(Z21Codec, TwentyEightStepsGoInTheShuffledBitOrder) {
    // Stop, then steps 1 to 28: the step's lowest bit travels as bit 4.
    const std::uint8_t expected[29] = {0x00, 0x02, 0x12, 0x03, 0x13, 0x04, 0x14, 0x05, 0x15, 0x06,
                                       0x16, 0x07, 0x17, 0x08, 0x18, 0x09, 0x19, 0x0A, 0x1A, 0x0B,
                                       0x1B, 0x0C, 0x1C, 0x0D, 0x1D, 0x0E, 0x1E, 0x0F, 0x1F};
    for (int step = 0; step <= 28; ++step) {
        SCOPED_TRACE(step);
        const LocoSpeed reverse{StepMode::Steps28, Direction::Reverse, step, false};
        EXPECT_EQ(encodeSpeedByte(reverse), expected[step]);
        EXPECT_EQ(decodeSpeedByte(StepMode::Steps28, expected[step]), reverse);
        const LocoSpeed forward{StepMode::Steps28, Direction::Forward, step, false};
        EXPECT_EQ(encodeSpeedByte(forward), expected[step] | 0x80);
    }
    // The second stop and second emergency stop of the table are read as such.
    EXPECT_EQ(decodeSpeedByte(StepMode::Steps28, 0x10).step, 0);
    EXPECT_FALSE(decodeSpeedByte(StepMode::Steps28, 0x10).emergencyStop);
    EXPECT_TRUE(decodeSpeedByte(StepMode::Steps28, 0x01).emergencyStop);
    EXPECT_TRUE(decodeSpeedByte(StepMode::Steps28, 0x11).emergencyStop);
}

TEST(Z21Codec, OneHundredTwentyEightStepsAreOffsetByOne) {
    for (int step = 1; step <= 126; ++step) {
        const LocoSpeed speed{StepMode::Steps128, Direction::Forward, step, false};
        ASSERT_EQ(encodeSpeedByte(speed), 0x80 | (step + 1)) << step;
        ASSERT_EQ(decodeSpeedByte(StepMode::Steps128, static_cast<std::uint8_t>(0x80 | (step + 1))),
                  speed);
    }
    EXPECT_EQ(encodeSpeedByte({StepMode::Steps128, Direction::Reverse, 0, false}), 0x00);
    EXPECT_EQ(encodeSpeedByte({StepMode::Steps128, Direction::Reverse, 0, true}), 0x01);
}

TEST(Z21Codec, AddressesFrom128AreLongAndCarryTheMark) {
    struct Row {
        int address;
        std::uint8_t high;
        std::uint8_t low;
    };
    const Row rows[] = {{1, 0x00, 0x01},   {3, 0x00, 0x03},   {99, 0x00, 0x63},
                        {100, 0x00, 0x64}, {127, 0x00, 0x7F}, {128, 0xC0, 0x80},
                        {255, 0xC0, 0xFF}, {256, 0xC1, 0x00}, {9999, 0xE7, 0x0F}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(addressHigh(r.address), r.high);
        EXPECT_EQ(addressLow(r.address), r.low);
        EXPECT_EQ(decodeAddress(r.high, r.low), r.address);
    }
}

TEST(Z21Codec, FixedMessagesHaveTheExactBytes) {
    struct Row {
        const char* name;
        Bytes actual;
        Bytes wire;
    };
    const Row rows[] = {
        {"broadcast flags",
         setBroadcastFlags(0x00000101),
         {0x08, 0x00, 0x50, 0x00, 0x01, 0x01, 0x00, 0x00}},
        {"broadcast flags, high bytes",
         setBroadcastFlags(0x12345678),
         {0x08, 0x00, 0x50, 0x00, 0x78, 0x56, 0x34, 0x12}},
        {"power on", setTrackPower(true), {0x07, 0x00, 0x40, 0x00, 0x21, 0x81, 0xA0}},
        {"power off", setTrackPower(false), {0x07, 0x00, 0x40, 0x00, 0x21, 0x80, 0xA1}},
        {"e-stop 3", setLocoEmergencyStop(3), {0x08, 0x00, 0x40, 0x00, 0x92, 0x00, 0x03, 0x91}},
        {"e-stop 128", setLocoEmergencyStop(128), {0x08, 0x00, 0x40, 0x00, 0x92, 0xC0, 0x80, 0xD2}},
        {"loco info 3", getLocoInfo(3), {0x09, 0x00, 0x40, 0x00, 0xE3, 0xF0, 0x00, 0x03, 0x10}},
        {"loco info 9999",
         getLocoInfo(9999),
         {0x09, 0x00, 0x40, 0x00, 0xE3, 0xF0, 0xE7, 0x0F, 0xFB}},
        {"POM 3 CV 29 = 6",
         cvPomWriteByte(3, 29, 6),
         {0x0C, 0x00, 0x40, 0x00, 0xE6, 0x30, 0x00, 0x03, 0xEC, 0x1C, 0x06, 0x23}},
        {"POM 9999 CV 1024 = 255",
         cvPomWriteByte(9999, 1024, 255),
         {0x0C, 0x00, 0x40, 0x00, 0xE6, 0x30, 0xE7, 0x0F, 0xEF, 0xFF, 0xFF, 0xD1}},
        {"system state", systemStateGetData(), {0x04, 0x00, 0x85, 0x00}},
        {"logoff", logoff(), {0x04, 0x00, 0x30, 0x00}},
        {"bc power off", broadcastTrackPower(false), {0x07, 0x00, 0x40, 0x00, 0x61, 0x00, 0x61}},
        {"bc power on", broadcastTrackPower(true), {0x07, 0x00, 0x40, 0x00, 0x61, 0x01, 0x60}},
        {"bc short", broadcastShortCircuit(), {0x07, 0x00, 0x40, 0x00, 0x61, 0x08, 0x69}},
        {"bc stopped", broadcastStopped(), {0x07, 0x00, 0x40, 0x00, 0x81, 0x00, 0x81}},
        {"loco info reply",
         locoInfo({9999, {StepMode::Steps128, Direction::Forward, 50, false}, true}),
         {0x0E, 0x00, 0x40, 0x00, 0xEF, 0xE7, 0x0F, 0x0C, 0xB3, 0x00, 0x00, 0x00, 0x00, 0xB8}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.actual, r.wire) << r.name;
    }
}

TEST(Z21Codec, SystemStateCarriesItsFieldsLittleEndian) {
    SystemState s;
    s.mainCurrentMa = 1234;
    s.progCurrentMa = -2;
    s.filteredMainCurrentMa = 1200;
    s.temperatureC = 35;
    s.supplyVoltageMv = 18000;
    s.trackVoltageMv = 16000;
    s.centralState = kCentralTrackVoltageOff | kCentralShortCircuit;
    s.centralStateEx = 0x08;
    s.capabilities = 0x7F;
    const Bytes wire = {0x14, 0x00, 0x84, 0x00, 0xD2, 0x04, 0xFE, 0xFF, 0xB0, 0x04,
                        0x23, 0x00, 0x50, 0x46, 0x80, 0x3E, 0x06, 0x08, 0x00, 0x7F};
    EXPECT_EQ(systemStateDataChanged(s), wire);
    const auto decoded = decodeDatagram(wire);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], Message{s});
}

TEST(Z21Codec, EveryMessageDecodesToWhatWasEncoded) {
    const std::pair<Bytes, Message> rows[] = {
        {setBroadcastFlags(0x00010101), SetBroadcastFlags{0x00010101}},
        {setTrackPower(true), SetTrackPower{true}},
        {setTrackPower(false), SetTrackPower{false}},
        {setLocoEmergencyStop(4711), SetLocoEmergencyStop{4711}},
        {getLocoInfo(127), GetLocoInfo{127}},
        {cvPomWriteByte(128, 1, 0), CvPomWriteByte{128, 1, 0}},
        {cvPomWriteByte(3, 257, 9), CvPomWriteByte{3, 257, 9}},
        {systemStateGetData(), SystemStateGetData{}},
        {logoff(), Logoff{}},
        {broadcastTrackPower(true), TrackPowerBroadcast{true}},
        {broadcastTrackPower(false), TrackPowerBroadcast{false}},
        {broadcastShortCircuit(), ShortCircuitBroadcast{}},
        {broadcastStopped(), StoppedBroadcast{}},
        {locoInfo({3, {StepMode::Steps28, Direction::Reverse, 17, false}, false}),
         LocoInfo{3, {StepMode::Steps28, Direction::Reverse, 17, false}, false}},
        {locoInfo({100, {StepMode::Steps14, Direction::Forward, 0, true}, false}),
         LocoInfo{100, {StepMode::Steps14, Direction::Forward, 0, true}, false}},
    };
    for (const auto& [wire, message] : rows) {
        const auto decoded = decodeDatagram(wire);
        ASSERT_EQ(decoded.size(), 1u) << message.index();
        EXPECT_EQ(decoded[0], message) << message.index();
    }
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(Z21Codec, ADatagramMayHoldSeveralMessages) {
    const Bytes datagram =
        joined({broadcastTrackPower(false), broadcastStopped(),
                locoInfo({5, {StepMode::Steps128, Direction::Forward, 9, false}, false})});
    const auto decoded = decodeDatagram(datagram);
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(decoded[0], Message{TrackPowerBroadcast{false}});
    EXPECT_EQ(decoded[1], Message{StoppedBroadcast{}});
    EXPECT_EQ(std::get<LocoInfo>(decoded[2]).speed.step, 9);
}

TEST(Z21Codec, ACutDatagramKeepsOnlyTheWholeMessages) {
    const Bytes first = broadcastTrackPower(true);
    const Bytes second = locoInfo({128, {StepMode::Steps28, Direction::Forward, 28, false}, false});
    const Bytes datagram = joined({first, second});
    // Every cut, copied so that reading past the cut would read past the buffer (ASan sees it).
    for (std::size_t cut = 0; cut <= datagram.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::size_t expected = cut < first.size() ? 0u : (cut < datagram.size() ? 1u : 2u);
        EXPECT_EQ(decodeDatagram(part).size(), expected);
    }
}

TEST(Z21Codec, UnknownOrDamagedMessagesAreSkipped) {
    Bytes badCheck = broadcastShortCircuit();
    badCheck.back() ^= 0x01;
    Bytes wrongLength = {0x08, 0x00, 0x40, 0x00, 0x61, 0x00, 0x00, 0x61}; // power off, one too long
    const Bytes unknownHeader = {0x06, 0x00, 0x99, 0x00, 0x01, 0x02};
    const Bytes unknownX = {0x07, 0x00, 0x40, 0x00, 0x61, 0x82, 0xE3}; // unknown command reply
    const Bytes datagram =
        joined({badCheck, wrongLength, unknownHeader, unknownX, broadcastTrackPower(true)});
    const auto decoded = decodeDatagram(datagram);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], Message{TrackPowerBroadcast{true}});
}

TEST(Z21Codec, ALengthThatCannotBeSteppedOverEndsTheDatagram) {
    for (std::uint8_t length : {0, 1, 3}) {
        SCOPED_TRACE(int{length});
        const Bytes datagram = joined({{length, 0x00, 0x40, 0x00}, broadcastTrackPower(true)});
        EXPECT_TRUE(decodeDatagram(datagram).empty());
    }
}

TEST(Z21Codec, ALongerLocoInfoOfNewerStationsIsReadToo) {
    // Firmware that reports F29 to F31 sends one byte more; the speed is where it always was.
    Bytes x = {0xEF, 0x00, 0x03, 0x04, 0x85, 0x10, 0x00, 0x00, 0x00, 0x00};
    std::uint8_t check = 0;
    for (auto b : x) {
        check ^= b;
    }
    x.push_back(check);
    Bytes datagram = {static_cast<std::uint8_t>(x.size() + 4), 0x00, 0x40, 0x00};
    datagram.insert(datagram.end(), x.begin(), x.end());
    const auto decoded = decodeDatagram(datagram);
    ASSERT_EQ(decoded.size(), 1u);
    const LocoInfo expected{3, {StepMode::Steps128, Direction::Forward, 4, false}, false};
    EXPECT_EQ(decoded[0], Message{expected});
}

} // namespace
} // namespace quendar::z21
