#pragma once
// The DCC-EX native text commands: what the program sends to the station and what the station
// answers or broadcasts, both sides, so that the simulated station uses the same code. Every
// message is one "<...>"; "<* ... *>" is a diagnostic line of the station's own.

#include "station/station_types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quendar::dccex {

/// The station's TCP port unless it was set up otherwise.
inline constexpr std::uint16_t kTcpPort = 2560;
/// The serial line's speed.
inline constexpr int kBaudRate = 115200;
/// The throttle speed that stops a locomotive at once.
inline constexpr int kEmergencyStopSpeed = -1;
/// The highest throttle speed: the station always sends 128-step packets.
inline constexpr int kMaxSpeed = 126;
/// The highest address the station can drive (the DCC long-address range).
inline constexpr int kMaxCab = 10293;

/// The throttle speed (1 to 126) for a running step of a mode; 0 stays 0. Step N of 28 (or 14)
/// becomes the nearest 128-step speed of the same share of full speed, N * 126 / 28 rounded half
/// up: 1 -> 5, 2 -> 9, 27 -> 122, 28 -> 126. Precondition: 0 <= step <= maxStep(mode).
[[nodiscard]] int throttleSpeed(StepMode mode, int step);

/// The speed byte of a "<l>" broadcast: bit 7 set for forward; 0 stop, 1 emergency stop,
/// 2 to 127 speed 1 to 126.
[[nodiscard]] std::uint8_t encodeSpeedByte(Direction direction, int speed);
/// The 128-step speed a speed byte says.
[[nodiscard]] LocoSpeed decodeSpeedByte(std::uint8_t byte);

// ---- Program to station ---------------------------------------------------------------------

/// "<1>" or "<0>": track power on or off on every track.
[[nodiscard]] std::string powerCommand(bool on);
/// "<t cab speed dir>". Preconditions: 1 <= cab <= kMaxCab, -1 <= speed <= 126.
[[nodiscard]] std::string throttle(int cab, int speed, Direction direction);
/// "<t cab>": asks for a "<l>" broadcast of that locomotive.
[[nodiscard]] std::string requestLoco(int cab);
/// "<!>": emergency stop of every locomotive.
[[nodiscard]] std::string emergencyStopAll();
/// "<w cab cv value>": writes a CV on the main. Preconditions: valid cab, CV and value.
[[nodiscard]] std::string writeCvOnMain(int cab, int cv, int value);
/// "<s>": asks for the station's status (its "<iDCC-EX ...>" line and the power state).
[[nodiscard]] std::string statusRequest();

// ---- Station to program ---------------------------------------------------------------------

/// "<p1>", "<p0>", or with a track: "<p1 MAIN>".
[[nodiscard]] std::string powerReply(bool on, std::string_view track = {});
/// "<l cab 0 speedByte functions>". Precondition: speed.mode is Steps128.
[[nodiscard]] std::string locoBroadcast(int cab, const LocoSpeed& speed, std::uint32_t functions);
/// "<i...>" with the station's identification, e.g. "DCC-EX V-5.0.0 / MEGA / ...".
[[nodiscard]] std::string hello(std::string_view identification);

// ---- Decoding either side (the text between '<' and '>') ------------------------------------

struct PowerCommand {
    bool on = false;
    std::string track; ///< empty for all tracks
    friend bool operator==(const PowerCommand&, const PowerCommand&) = default;
};
struct Throttle {
    int cab = 0;
    int speed = 0; ///< -1 to 126
    Direction direction = Direction::Forward;
    friend bool operator==(const Throttle&, const Throttle&) = default;
};
struct LocoRequest {
    int cab = 0;
    friend bool operator==(const LocoRequest&, const LocoRequest&) = default;
};
struct EmergencyStopAll {
    friend bool operator==(const EmergencyStopAll&, const EmergencyStopAll&) = default;
};
struct WriteCvOnMain {
    int cab = 0;
    int cv = 0;
    int value = 0;
    friend bool operator==(const WriteCvOnMain&, const WriteCvOnMain&) = default;
};
struct StatusRequest {
    friend bool operator==(const StatusRequest&, const StatusRequest&) = default;
};
struct PowerState {
    bool on = false;
    std::string track; ///< empty when the reply names none (all tracks)
    friend bool operator==(const PowerState&, const PowerState&) = default;
};
struct LocoState {
    int cab = 0;
    LocoSpeed speed; ///< always 128-step
    std::uint32_t functions = 0;
    friend bool operator==(const LocoState&, const LocoState&) = default;
};
struct Hello {
    std::string identification; ///< the text after the 'i'
    friend bool operator==(const Hello&, const Hello&) = default;
};
struct Diagnostic {
    std::string text; ///< between "<*" and "*>", trimmed
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

/// One message, either side.
using Message = std::variant<PowerCommand, Throttle, LocoRequest, EmergencyStopAll, WriteCvOnMain,
                             StatusRequest, PowerState, LocoState, Hello, Diagnostic>;

/// The message of one body (the text between '<' and '>', as the stream parser yields it), or
/// nothing for one this program does not know or whose numbers are out of range.
[[nodiscard]] std::optional<Message> decodeMessage(std::string_view body);

/// Cuts a byte stream (serial line or TCP, in chunks of any size) into message bodies. Bytes
/// outside "<...>" are dropped, a message broken by a line end or by a new '<' is dropped, and
/// one longer than kMaxBody is dropped up to its end without being kept, so the memory used
/// stays bounded whatever comes in.
class StreamParser {
public:
    /// The longest body kept; the station's longest lines are well below it.
    static constexpr std::size_t kMaxBody = 512;

    /// Takes the next bytes and returns the bodies completed by them, in order. A diagnostic's
    /// body keeps its stars: "* text *".
    [[nodiscard]] std::vector<std::string> feed(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::vector<std::string> feed(std::string_view text);

private:
    enum class State { Outside, Message, Diagnostic, Skipping };
    State m_state = State::Outside;
    std::string m_body;
};

} // namespace quendar::dccex
