#include "station/z21_codec.h"

namespace quendar::z21 {

namespace {

constexpr std::uint16_t kHeaderLogoff = 0x0030;
constexpr std::uint16_t kHeaderXBus = 0x0040;
constexpr std::uint16_t kHeaderSetBroadcastFlags = 0x0050;
constexpr std::uint16_t kHeaderSystemStateChanged = 0x0084;
constexpr std::uint16_t kHeaderSystemStateGetData = 0x0085;

constexpr std::uint8_t kXTrackPower = 0x21;
constexpr std::uint8_t kXBroadcast = 0x61;
constexpr std::uint8_t kXStopped = 0x81;
constexpr std::uint8_t kXGetLocoInfo = 0xE3;
constexpr std::uint8_t kXSetLocoDrive = 0xE4;
constexpr std::uint8_t kXCvPom = 0xE6;
constexpr std::uint8_t kXLocoInfo = 0xEF;
constexpr std::uint8_t kXSetLocoEmergencyStop = 0x92;

constexpr std::uint8_t kPowerOff = 0x80;
constexpr std::uint8_t kPowerOn = 0x81;
constexpr std::uint8_t kBroadcastPowerOff = 0x00;
constexpr std::uint8_t kBroadcastPowerOn = 0x01;
constexpr std::uint8_t kBroadcastShortCircuit = 0x08;
constexpr std::uint8_t kLocoInfoRequest = 0xF0;
constexpr std::uint8_t kPomCommand = 0x30;
constexpr std::uint8_t kPomWriteByteOption = 0xEC;

// The step mode as the drive command's DB0 carries it (0x1S) and as LOCO_INFO's DB2 does.
std::uint8_t driveModeNibble(StepMode mode) {
    switch (mode) {
    case StepMode::Steps14:
        return 0;
    case StepMode::Steps28:
        return 2;
    case StepMode::Steps128:
        break;
    }
    return 3;
}

std::uint8_t infoModeBits(StepMode mode) {
    switch (mode) {
    case StepMode::Steps14:
        return 0;
    case StepMode::Steps28:
        return 2;
    case StepMode::Steps128:
        break;
    }
    return 4;
}

bool modeFromDriveNibble(std::uint8_t nibble, StepMode& mode) {
    switch (nibble) {
    case 0:
        mode = StepMode::Steps14;
        return true;
    case 2:
        mode = StepMode::Steps28;
        return true;
    case 3:
        mode = StepMode::Steps128;
        return true;
    default:
        return false;
    }
}

bool modeFromInfoBits(std::uint8_t bits, StepMode& mode) {
    switch (bits) {
    case 0:
        mode = StepMode::Steps14;
        return true;
    case 2:
        mode = StepMode::Steps28;
        return true;
    case 4:
        mode = StepMode::Steps128;
        return true;
    default:
        return false;
    }
}

void putLe16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// A whole message: its length, its header and the data.
Bytes message(std::uint16_t header, std::span<const std::uint8_t> data) {
    Bytes out;
    out.reserve(4 + data.size());
    putLe16(out, static_cast<std::uint16_t>(4 + data.size()));
    putLe16(out, header);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// An X-Bus message: the X-Header and its data, closed by the check byte.
Bytes xMessage(std::initializer_list<std::uint8_t> xBytes) {
    Bytes data(xBytes);
    data.push_back(xorByte(data));
    return message(kHeaderXBus, data);
}

// The X-Bus part of one message (X-Header to check byte) into a message, or nothing.
bool decodeXBus(std::span<const std::uint8_t> x, Message& out) {
    if (x.size() < 2 || xorByte(x.first(x.size() - 1)) != x.back()) {
        return false;
    }
    const std::size_t size = x.size();
    switch (x[0]) {
    case kXTrackPower:
        if (size == 3 && (x[1] == kPowerOn || x[1] == kPowerOff)) {
            out = SetTrackPower{x[1] == kPowerOn};
            return true;
        }
        return false;
    case kXBroadcast:
        if (size != 3) {
            return false;
        }
        if (x[1] == kBroadcastPowerOff || x[1] == kBroadcastPowerOn) {
            out = TrackPowerBroadcast{x[1] == kBroadcastPowerOn};
            return true;
        }
        if (x[1] == kBroadcastShortCircuit) {
            out = ShortCircuitBroadcast{};
            return true;
        }
        return false;
    case kXStopped:
        if (size == 3 && x[1] == 0x00) {
            out = StoppedBroadcast{};
            return true;
        }
        return false;
    case kXSetLocoDrive: {
        StepMode mode{};
        if (size != 6 || (x[1] & 0xF0) != 0x10 || !modeFromDriveNibble(x[1] & 0x0F, mode)) {
            return false;
        }
        out = SetLocoDrive{decodeAddress(x[2], x[3]), decodeSpeedByte(mode, x[4])};
        return true;
    }
    case kXSetLocoEmergencyStop:
        if (size == 4) {
            out = SetLocoEmergencyStop{decodeAddress(x[1], x[2])};
            return true;
        }
        return false;
    case kXGetLocoInfo:
        if (size == 5 && x[1] == kLocoInfoRequest) {
            out = GetLocoInfo{decodeAddress(x[2], x[3])};
            return true;
        }
        return false;
    case kXCvPom:
        if (size == 8 && x[1] == kPomCommand && (x[4] & 0xFC) == kPomWriteByteOption) {
            const int cvIndex = ((x[4] & 0x03) << 8) | x[5];
            out = CvPomWriteByte{decodeAddress(x[2], x[3]), cvIndex + 1, x[6]};
            return true;
        }
        return false;
    case kXLocoInfo: {
        // X-Header, address (2), mode, speed: the rest (functions) is optional here and its
        // length grew with the firmware, so any longer message is read the same way.
        StepMode mode{};
        if (size < 6 || !modeFromInfoBits(x[3] & 0x07, mode)) {
            return false;
        }
        out.emplace<LocoInfo>(
            LocoInfo{decodeAddress(x[1], x[2]), decodeSpeedByte(mode, x[4]), (x[3] & 0x08) != 0});
        return true;
    }
    default:
        return false;
    }
}

bool decodeOne(std::span<const std::uint8_t> m, Message& out) {
    const std::uint16_t header = le16(m, 2);
    const std::size_t size = m.size();
    switch (header) {
    case kHeaderXBus:
        return decodeXBus(m.subspan(4), out);
    case kHeaderSetBroadcastFlags:
        if (size == 8) {
            out = SetBroadcastFlags{static_cast<std::uint32_t>(le16(m, 4)) |
                                    (static_cast<std::uint32_t>(le16(m, 6)) << 16)};
            return true;
        }
        return false;
    case kHeaderSystemStateGetData:
        if (size == 4) {
            out = SystemStateGetData{};
            return true;
        }
        return false;
    case kHeaderLogoff:
        if (size == 4) {
            out = Logoff{};
            return true;
        }
        return false;
    case kHeaderSystemStateChanged: {
        if (size < 20) {
            return false;
        }
        SystemState s;
        s.mainCurrentMa = static_cast<std::int16_t>(le16(m, 4));
        s.progCurrentMa = static_cast<std::int16_t>(le16(m, 6));
        s.filteredMainCurrentMa = static_cast<std::int16_t>(le16(m, 8));
        s.temperatureC = static_cast<std::int16_t>(le16(m, 10));
        s.supplyVoltageMv = le16(m, 12);
        s.trackVoltageMv = le16(m, 14);
        s.centralState = m[16];
        s.centralStateEx = m[17];
        s.capabilities = m[19];
        out = s;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

std::uint8_t xorByte(std::span<const std::uint8_t> bytes) {
    std::uint8_t check = 0;
    for (const std::uint8_t b : bytes) {
        check ^= b;
    }
    return check;
}

std::uint8_t addressHigh(int address) {
    const auto high = static_cast<std::uint8_t>((address >> 8) & 0x3F);
    return isLongAddress(address) ? static_cast<std::uint8_t>(high | 0xC0) : high;
}

std::uint8_t addressLow(int address) {
    return static_cast<std::uint8_t>(address & 0xFF);
}

int decodeAddress(std::uint8_t high, std::uint8_t low) {
    return ((high & 0x3F) << 8) | low;
}

std::uint8_t encodeSpeedByte(const LocoSpeed& speed) {
    const std::uint8_t forward = speed.direction == Direction::Forward ? 0x80 : 0x00;
    std::uint8_t value = 0;
    if (speed.mode == StepMode::Steps28) {
        // The five speed bits in the order of the DCC baseline packet: the step's least
        // significant bit travels as bit 4, the upper four as bits 0 to 3. Counted without that
        // shuffle, 0 and 1 are stop, 2 and 3 emergency stop, and step N is N + 3.
        const int raw = speed.emergencyStop ? 2 : (speed.step == 0 ? 0 : speed.step + 3);
        value = static_cast<std::uint8_t>(((raw & 0x01) << 4) | (raw >> 1));
    } else {
        // 14 and 128 steps: 0 is stop, 1 emergency stop, so step N is sent as N + 1.
        value = static_cast<std::uint8_t>(
            speed.emergencyStop ? 1 : (speed.step == 0 ? 0 : speed.step + 1));
    }
    return static_cast<std::uint8_t>(forward | value);
}

LocoSpeed decodeSpeedByte(StepMode mode, std::uint8_t byte) {
    LocoSpeed speed;
    speed.mode = mode;
    speed.direction = (byte & 0x80) != 0 ? Direction::Forward : Direction::Reverse;
    int raw = byte & 0x7F;
    if (mode == StepMode::Steps28) {
        raw = ((raw & 0x0F) << 1) | ((raw >> 4) & 0x01);
        speed.emergencyStop = raw == 2 || raw == 3;
        speed.step = raw >= 4 ? raw - 3 : 0;
        return speed;
    }
    if (mode == StepMode::Steps14) {
        raw &= 0x0F; // the upper bits carry the light in 14-step mode, not the speed
    }
    speed.emergencyStop = raw == 1;
    speed.step = raw >= 2 ? raw - 1 : 0;
    return speed;
}

Bytes setBroadcastFlags(std::uint32_t flags) {
    const std::uint8_t data[] = {
        static_cast<std::uint8_t>(flags & 0xFF), static_cast<std::uint8_t>((flags >> 8) & 0xFF),
        static_cast<std::uint8_t>((flags >> 16) & 0xFF), static_cast<std::uint8_t>(flags >> 24)};
    return message(kHeaderSetBroadcastFlags, data);
}

Bytes setTrackPower(bool on) {
    return xMessage({kXTrackPower, on ? kPowerOn : kPowerOff});
}

Bytes setLocoDrive(int address, const LocoSpeed& speed) {
    return xMessage({kXSetLocoDrive, static_cast<std::uint8_t>(0x10 | driveModeNibble(speed.mode)),
                     addressHigh(address), addressLow(address), encodeSpeedByte(speed)});
}

Bytes setLocoEmergencyStop(int address) {
    return xMessage({kXSetLocoEmergencyStop, addressHigh(address), addressLow(address)});
}

Bytes getLocoInfo(int address) {
    return xMessage({kXGetLocoInfo, kLocoInfoRequest, addressHigh(address), addressLow(address)});
}

Bytes cvPomWriteByte(int address, int cv, std::uint8_t value) {
    // The CV goes out counted from 0 (CV 1 is 0), its two high bits in the option byte. The
    // address carries the same long-address mark as in the drive commands: the station takes the
    // address from the low six bits of the high byte, so the mark is harmless where it is not
    // needed and keeps one address encoding for every command.
    const int index = cv - 1;
    return xMessage({kXCvPom, kPomCommand, addressHigh(address), addressLow(address),
                     static_cast<std::uint8_t>(kPomWriteByteOption | ((index >> 8) & 0x03)),
                     static_cast<std::uint8_t>(index & 0xFF), value});
}

Bytes systemStateGetData() {
    return message(kHeaderSystemStateGetData, {});
}

Bytes logoff() {
    return message(kHeaderLogoff, {});
}

Bytes locoInfo(const LocoInfo& info) {
    const auto modeByte =
        static_cast<std::uint8_t>((info.busy ? 0x08 : 0x00) | infoModeBits(info.speed.mode));
    // DB4 to DB7: light, F1 to F28 and the double-traction and smart-search bits, all off.
    return xMessage({kXLocoInfo, addressHigh(info.address), addressLow(info.address), modeByte,
                     encodeSpeedByte(info.speed), 0x00, 0x00, 0x00, 0x00});
}

Bytes broadcastTrackPower(bool on) {
    return xMessage({kXBroadcast, on ? kBroadcastPowerOn : kBroadcastPowerOff});
}

Bytes broadcastShortCircuit() {
    return xMessage({kXBroadcast, kBroadcastShortCircuit});
}

Bytes broadcastStopped() {
    return xMessage({kXStopped, 0x00});
}

Bytes systemStateDataChanged(const SystemState& s) {
    Bytes data;
    data.reserve(16);
    putLe16(data, static_cast<std::uint16_t>(s.mainCurrentMa));
    putLe16(data, static_cast<std::uint16_t>(s.progCurrentMa));
    putLe16(data, static_cast<std::uint16_t>(s.filteredMainCurrentMa));
    putLe16(data, static_cast<std::uint16_t>(s.temperatureC));
    putLe16(data, s.supplyVoltageMv);
    putLe16(data, s.trackVoltageMv);
    data.push_back(s.centralState);
    data.push_back(s.centralStateEx);
    data.push_back(0x00); // reserved
    data.push_back(s.capabilities);
    return message(kHeaderSystemStateChanged, data);
}

std::vector<Message> decodeDatagram(std::span<const std::uint8_t> datagram) {
    std::vector<Message> messages;
    std::size_t at = 0;
    while (datagram.size() - at >= 4) {
        const std::size_t length = le16(datagram, at);
        // A length below the smallest message cannot be stepped over safely (0 would never
        // advance), and one past the end is a cut datagram: either way the rest is unreadable.
        if (length < 4 || length > datagram.size() - at) {
            break;
        }
        Message m;
        if (decodeOne(datagram.subspan(at, length), m)) {
            messages.push_back(m);
        }
        at += length;
    }
    return messages;
}

} // namespace quendar::z21
