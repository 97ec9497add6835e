#pragma once
// Where a command station is, as the user names it: "z21:HOST[:PORT]", "dccex:COMn" or
// "dccex:HOST[:PORT]".

#include <optional>
#include <string>
#include <string_view>

namespace quendar {

/// The Z21's UDP port and DCC-EX's TCP port when none is given.
inline constexpr int kZ21DefaultPort = 21105;
inline constexpr int kDccExDefaultPort = 2560;

/// How the command station is reached.
enum class StationKind { Z21, DccExSerial, DccExTcp };

/// A command station's address: host and port over the network, or a COM number.
struct StationAddress {
    StationKind kind = StationKind::Z21;
    std::string host;  ///< for Z21 and DccExTcp
    int port = 0;      ///< for Z21 and DccExTcp
    int comNumber = 0; ///< for DccExSerial: the n of "COM" n
    friend bool operator==(const StationAddress&, const StationAddress&) = default;
};

/// Reads "z21:HOST[:PORT]", "dccex:COMn" or "dccex:HOST[:PORT]"; none if it is not one of
/// those. A host is a name or an IPv4 address; "COM" is taken in any case.
[[nodiscard]] std::optional<StationAddress> parseStation(std::string_view text);

/// The n of "COMn" ("COM" in any case, n from 1 to 255); none for anything else.
[[nodiscard]] std::optional<int> comNumberOf(std::string_view text);

} // namespace quendar
