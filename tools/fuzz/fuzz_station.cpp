// Fuzzes what comes back from a command station: Z21 datagrams and a DCC-EX byte stream cut into
// chunks of any size, through the codecs and through the stations the program drives. Whatever
// arrives, nothing reads outside its bytes, the parser keeps no body longer than its bound, and
// every locomotive report names an address and a step that can exist.

#include "fuzz_common.h"
#include "station/dccex_codec.h"
#include "station/dccex_station.h"
#include "station/z21_codec.h"
#include "station/z21_station.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace quendar::fuzz {
namespace {

class NullTransport final : public StationTransport {
public:
    bool send(std::span<const std::uint8_t> bytes) override {
        sent += bytes.size();
        return true;
    }
    std::size_t sent = 0;
};

void checkReports(CommandStation& station) {
    for (const StationReport& report : station.takeReports()) {
        if (report.kind != StationReport::Kind::LocoInfo) {
            continue;
        }
        // The Z21 carries 14 address bits, DCC-EX any decimal number the parser accepts.
        FUZZ_CHECK(report.address >= 0);
        FUZZ_CHECK(report.speed.step >= 0 && report.speed.step <= maxStep(report.speed.mode));
        FUZZ_CHECK(!report.speed.emergencyStop || report.speed.step == 0);
    }
}

// The input after its first byte as chunks: a length byte (1 to 256), then that many bytes.
std::vector<std::span<const std::uint8_t>> chunks(const std::uint8_t* data, std::size_t size) {
    std::vector<std::span<const std::uint8_t>> parts;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t take = std::min<std::size_t>(size - at - 1, std::size_t{data[at]} + 1);
        parts.emplace_back(data + at + 1, take);
        at += 1 + take;
    }
    return parts;
}

void run(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return;
    }
    const bool z21 = (data[0] & 1) == 0;
    const auto parts = chunks(data + 1, size - 1);
    NullTransport transport;
    std::int64_t now = 0;
    if (z21) {
        Z21Station station(transport);
        FUZZ_CHECK(station.open(now) == StationError::None);
        for (const auto part : parts) {
            (void)z21::decodeDatagram(part);
            station.receive(part);
            station.tick(now += 100);
            checkReports(station);
        }
        station.close(StopKind::Emergency);
        return;
    }
    dccex::StreamParser parser;
    DccExStation station(transport);
    FUZZ_CHECK(station.open(now) == StationError::None);
    for (const auto part : parts) {
        for (const std::string& body : parser.feed(part)) {
            FUZZ_CHECK(body.size() <= dccex::StreamParser::kMaxBody);
            (void)dccex::decodeMessage(body);
        }
        station.receive(part);
        station.tick(now += 100);
        checkReports(station);
    }
    station.close(StopKind::Emergency);
}

} // namespace
} // namespace quendar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quendar::fuzz::run(data, size);
    return 0;
}
