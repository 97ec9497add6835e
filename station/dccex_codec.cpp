#include "station/dccex_codec.h"

#include <charconv>

namespace quendar::dccex {

namespace {

std::string number(long long value) {
    return std::to_string(value);
}

// The body's words, split at runs of spaces.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        const std::size_t start = at;
        while (at < text.size() && text[at] != ' ') {
            ++at;
        }
        if (at > start) {
            out.push_back(text.substr(start, at - start));
        }
    }
    return out;
}

// A whole word as a decimal number within [low, high].
bool toInt(std::string_view word, long long low, long long high, long long& value) {
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc{} && ptr == end && value >= low && value <= high;
}

bool toCab(std::string_view word, int& cab) {
    long long v = 0;
    if (!toInt(word, 1, kMaxCab, v)) {
        return false;
    }
    cab = static_cast<int>(v);
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// "<1>", "<0>", "<1 MAIN>" and the "<p...>" replies share their shape: a state and a track.
std::optional<std::string> trackOf(const std::vector<std::string_view>& w) {
    if (w.size() == 1) {
        return std::string{};
    }
    if (w.size() == 2) {
        return std::string{w[1]};
    }
    return std::nullopt;
}

std::optional<Message> decodeThrottle(const std::vector<std::string_view>& w) {
    int cab = 0;
    if (w.size() == 2 && toCab(w[1], cab)) {
        return LocoRequest{cab};
    }
    long long speed = 0;
    long long dir = 0;
    if (w.size() == 4 && toCab(w[1], cab) && toInt(w[2], kEmergencyStopSpeed, kMaxSpeed, speed) &&
        toInt(w[3], 0, 1, dir)) {
        return Throttle{cab, static_cast<int>(speed),
                        dir == 1 ? Direction::Forward : Direction::Reverse};
    }
    return std::nullopt;
}

std::optional<Message> decodeLoco(const std::vector<std::string_view>& w) {
    int cab = 0;
    long long reg = 0;
    long long speedByte = 0;
    long long functions = 0;
    if (w.size() == 5 && toCab(w[1], cab) && toInt(w[2], 0, 0xFFFF, reg) &&
        toInt(w[3], 0, 255, speedByte) && toInt(w[4], 0, 0xFFFFFFFFLL, functions)) {
        return LocoState{cab, decodeSpeedByte(static_cast<std::uint8_t>(speedByte)),
                         static_cast<std::uint32_t>(functions)};
    }
    return std::nullopt;
}

std::optional<Message> decodeWrite(const std::vector<std::string_view>& w) {
    int cab = 0;
    long long cv = 0;
    long long value = 0;
    if (w.size() == 4 && toCab(w[1], cab) && toInt(w[2], kMinCv, kMaxCv, cv) &&
        toInt(w[3], 0, 255, value)) {
        return WriteCvOnMain{cab, static_cast<int>(cv), static_cast<int>(value)};
    }
    return std::nullopt;
}

} // namespace

int throttleSpeed(StepMode mode, int step) {
    const int top = maxStep(mode);
    return (step * 2 * kMaxSpeed + top) / (2 * top);
}

std::uint8_t encodeSpeedByte(Direction direction, int speed) {
    const int value = speed == kEmergencyStopSpeed ? 1 : (speed == 0 ? 0 : speed + 1);
    return static_cast<std::uint8_t>((direction == Direction::Forward ? 0x80 : 0x00) | value);
}

LocoSpeed decodeSpeedByte(std::uint8_t byte) {
    LocoSpeed speed;
    speed.mode = StepMode::Steps128;
    speed.direction = (byte & 0x80) != 0 ? Direction::Forward : Direction::Reverse;
    const int value = byte & 0x7F;
    speed.emergencyStop = value == 1;
    speed.step = value >= 2 ? value - 1 : 0;
    return speed;
}

std::string powerCommand(bool on) {
    return on ? "<1>" : "<0>";
}

std::string throttle(int cab, int speed, Direction direction) {
    return "<t " + number(cab) + " " + number(speed) + " " +
           (direction == Direction::Forward ? "1" : "0") + ">";
}

std::string requestLoco(int cab) {
    return "<t " + number(cab) + ">";
}

std::string emergencyStopAll() {
    return "<!>";
}

std::string writeCvOnMain(int cab, int cv, int value) {
    return "<w " + number(cab) + " " + number(cv) + " " + number(value) + ">";
}

std::string statusRequest() {
    return "<s>";
}

std::string powerReply(bool on, std::string_view track) {
    std::string text = on ? "<p1" : "<p0";
    if (!track.empty()) {
        text += ' ';
        text += track;
    }
    return text + ">";
}

std::string locoBroadcast(int cab, const LocoSpeed& speed, std::uint32_t functions) {
    const int value = speed.emergencyStop ? kEmergencyStopSpeed : speed.step;
    return "<l " + number(cab) + " 0 " + number(encodeSpeedByte(speed.direction, value)) + " " +
           number(functions) + ">";
}

std::string hello(std::string_view identification) {
    return "<i" + std::string{identification} + ">";
}

std::optional<Message> decodeMessage(std::string_view body) {
    if (body.empty()) {
        return std::nullopt;
    }
    if (body.front() == '*') {
        body.remove_prefix(1);
        if (!body.empty() && body.back() == '*') {
            body.remove_suffix(1);
        }
        return Diagnostic{std::string{trim(body)}};
    }
    if (body.front() == 'i') {
        return Hello{std::string{trim(body.substr(1))}};
    }
    // The opcode is one character; "<p1 MAIN>" is read as "p" "1" "MAIN", like the station does.
    const std::string spaced = std::string{body.substr(0, 1)} + " " + std::string{body.substr(1)};
    std::vector<std::string_view> parts = words(spaced);
    if (parts.empty()) {
        return std::nullopt;
    }
    const char op = parts[0][0];
    switch (op) {
    case '0':
    case '1':
        if (auto track = trackOf(parts)) {
            return PowerCommand{op == '1', *track};
        }
        return std::nullopt;
    case 'p': {
        if (parts.size() < 2 || (parts[1] != "0" && parts[1] != "1")) {
            return std::nullopt;
        }
        const bool on = parts[1] == "1";
        parts.erase(parts.begin());
        if (auto track = trackOf(parts)) {
            return PowerState{on, *track};
        }
        return std::nullopt;
    }
    case 't':
        return decodeThrottle(parts);
    case 'l':
        return decodeLoco(parts);
    case 'w':
        return decodeWrite(parts);
    case '!':
        return parts.size() == 1 ? std::optional<Message>{EmergencyStopAll{}} : std::nullopt;
    case 's':
        return parts.size() == 1 ? std::optional<Message>{StatusRequest{}} : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::vector<std::string> StreamParser::feed(std::string_view text) {
    return feed(std::span<const std::uint8_t>{reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()});
}

std::vector<std::string> StreamParser::feed(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> out;
    for (const std::uint8_t byte : bytes) {
        const char c = static_cast<char>(byte);
        const bool lineEnd = c == '\n' || c == '\r';
        switch (m_state) {
        case State::Outside:
            if (c == '<') {
                m_state = State::Message;
                m_body.clear();
            }
            break;
        case State::Message:
            if (c == '>') {
                out.push_back(m_body);
                m_state = State::Outside;
            } else if (c == '<') {
                m_body.clear(); // the one before never ended: noise
            } else if (lineEnd) {
                m_state = State::Outside;
            } else if (c == '*' && m_body.empty()) {
                m_body.push_back(c);
                m_state = State::Diagnostic;
            } else if (m_body.size() >= kMaxBody) {
                m_state = State::Skipping;
            } else {
                m_body.push_back(c);
            }
            break;
        case State::Diagnostic:
            // A diagnostic may hold '>' and '<' in its text; only "*>" ends it.
            if (c == '>' && m_body.size() > 1 && m_body.back() == '*') {
                out.push_back(m_body);
                m_state = State::Outside;
            } else if (lineEnd) {
                m_state = State::Outside;
            } else if (m_body.size() >= kMaxBody) {
                m_state = State::Skipping;
            } else {
                m_body.push_back(c);
            }
            break;
        case State::Skipping:
            if (c == '<') {
                m_state = State::Message;
                m_body.clear();
            } else if (c == '>' || lineEnd) {
                m_state = State::Outside;
            }
            break;
        }
    }
    return out;
}

} // namespace quendar::dccex
