#include "station/station_address.h"

#include <charconv>

namespace quendar {
namespace {

// A whole decimal number of digits only, from `lowest` to `highest`.
std::optional<int> wholeNumberIn(std::string_view text, int lowest, int highest) {
    if (text.empty() || text.size() > 9 || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < lowest ||
        value > highest) {
        return std::nullopt;
    }
    return value;
}

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// "HOST" or "HOST:PORT": a host name or IPv4 address (letters, digits, '.', '-', '_').
std::optional<StationAddress> hostAndPort(std::string_view text, int defaultPort) {
    const std::size_t colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (host.empty()) {
        return std::nullopt;
    }
    for (const char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!allowed) {
            return std::nullopt;
        }
    }
    StationAddress address;
    address.host = std::string(host);
    address.port = defaultPort;
    if (colon != std::string_view::npos) {
        const std::optional<int> port = wholeNumberIn(text.substr(colon + 1), 1, 65535);
        if (!port) {
            return std::nullopt;
        }
        address.port = *port;
    }
    return address;
}

} // namespace

std::optional<int> comNumberOf(std::string_view text) {
    if (!startsWithCaseless(text, "com")) {
        return std::nullopt;
    }
    return wholeNumberIn(text.substr(3), 1, 255);
}

std::optional<StationAddress> parseStation(std::string_view text) {
    if (startsWithCaseless(text, "z21:")) {
        std::optional<StationAddress> address = hostAndPort(text.substr(4), kZ21DefaultPort);
        if (address) {
            address->kind = StationKind::Z21;
        }
        return address;
    }
    if (!startsWithCaseless(text, "dccex:")) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(6);
    // "COM" and digits is meant as a port, never as a host name, even when the number is wrong.
    if (startsWithCaseless(rest, "com") && rest.size() > 3 &&
        rest.find_first_not_of("0123456789", 3) == std::string_view::npos) {
        const std::optional<int> com = comNumberOf(rest);
        if (!com) {
            return std::nullopt;
        }
        StationAddress address;
        address.kind = StationKind::DccExSerial;
        address.comNumber = *com;
        return address;
    }
    std::optional<StationAddress> address = hostAndPort(rest, kDccExDefaultPort);
    if (address) {
        address->kind = StationKind::DccExTcp;
    }
    return address;
}

} // namespace quendar
