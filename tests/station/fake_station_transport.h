#pragma once
// A transport that keeps what was sent and can refuse it.

#include "station/command_station.h"

#include <string>
#include <vector>

namespace quendar::test {

class FakeStationTransport final : public StationTransport {
public:
    bool send(std::span<const std::uint8_t> bytes) override {
        sent.emplace_back(bytes.begin(), bytes.end());
        return !refuse;
    }
    /// What was sent since the last call, each send as text (for the text protocol).
    std::vector<std::string> takeTexts() {
        std::vector<std::string> out;
        for (const Bytes& b : sent) {
            out.emplace_back(b.begin(), b.end());
        }
        sent.clear();
        return out;
    }
    /// What was sent since the last call.
    std::vector<Bytes> take() {
        std::vector<Bytes> out;
        out.swap(sent);
        return out;
    }

    std::vector<Bytes> sent;
    bool refuse = false;
};

inline std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace quendar::test
