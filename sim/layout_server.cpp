#include "layout_server.h"

#include "device/port_folder.h"
#include "layout/layout.h"
#include "pty_pair.h"
#include "served_line.h"
#include "sim_device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace quendar::sim {
namespace {

using layout::SimulatedDccEx;
using layout::SimulatedLayout;

// Longest poll wait: the loop moves on in steps this short, so the device's status bytes leave
// close to the moment the locomotive reaches the section.
constexpr int kPollMs = 5;
constexpr int kFirstCv = 1;
constexpr int kLastCv = 1024;

long long msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    char cell[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", byte);
        text += cell;
    }
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

// A DCC-EX text as one readable line: line ends shown, nothing else changed.
std::string oneLine(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

const char* stepModeText(StepMode mode) {
    return mode == StepMode::Steps28 ? "28" : "128";
}

// A listening or datagram socket on 127.0.0.1, non-blocking; -1 and `error` set on failure.
int loopbackSocket(int type, int port, std::string& error) {
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // A listener may reuse its port at once after a restart, while connections of the last run
    // linger. Not so the datagram socket: there it would let a second simulator share the port
    // and take some of the first one's datagrams.
    if (type == SOCK_STREAM) {
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 4) != 0)) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// One pseudo-terminal line with its link in the ports folder.
struct PtyLine {
    PtyLine(int com, bool quiet)
        : pty(SlaveSide::Held, LineMode::Raw19200), portName("COM" + std::to_string(com)),
          watch(pty, portName, quiet) {}

    // Links the line; an empty text on success, else why not.
    std::string open() {
        if (!pty.valid()) {
            return "pseudo-terminal: " + pty.error();
        }
        const fs::path folder = portLinkFolder();
        if (folder.empty()) {
            return "neither XDG_CONFIG_HOME nor HOME is set";
        }
        link = folder / portName;
        return pty.linkAt(link);
    }
    void send(std::span<const std::uint8_t> bytes) {
        pending.insert(pending.end(), bytes.begin(), bytes.end());
    }
    void flush(long long nowMs) {
        if (!pending.empty()) {
            const std::size_t written = pty.writeSome(pending.data(), pending.size());
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(written));
            watch.wrote(written);
        }
        watch.check(nowMs);
    }
    void close() {
        if (!link.empty()) {
            removeLink(link, pty.slavePath());
        }
        pty.close();
    }

    PtyPair pty;
    std::string portName;
    ReaderWatch watch;
    fs::path link;
    std::vector<std::uint8_t> pending;
};

// A throttle connected over TCP, with its own reading of the text stream.
struct TcpThrottle {
    TcpThrottle(int socket, layout::SimulatedTrack& track) : fd(socket), station(track) {}
    int fd;
    SimulatedDccEx station;
    std::string pending;
};

class LayoutServer {
    bool m_stdinOpen; // standard input may still bring commands

public:
    LayoutServer(const CommandLine& line, std::uint64_t seed, bool commandsReadable)
        : m_stdinOpen(commandsReadable), m_line(line), m_settings(line.layoutSettings),
          m_layout(m_settings.address, geometry(line, seed)), m_device(line.com, line.quiet),
          m_dccExLine(m_settings.dccExCom, line.quiet), m_timeScale(m_settings.timeScale) {}

    ~LayoutServer() {
        for (const auto& throttle : m_throttles) {
            ::close(throttle->fd);
        }
        for (const int fd : {m_udp, m_listener}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        m_device.close();
        m_dccExLine.close();
    }
    LayoutServer(const LayoutServer&) = delete;
    LayoutServer& operator=(const LayoutServer&) = delete;

    // Opens every line; an empty text on success, else why not.
    std::string open(std::uint64_t seed) {
        if (std::string why = m_device.open(); !why.empty()) {
            return why;
        }
        if (std::string why = m_dccExLine.open(); !why.empty()) {
            return why;
        }
        std::string error;
        m_udp = loopbackSocket(SOCK_DGRAM, m_settings.z21Port, error);
        if (m_udp < 0) {
            return "Z21 UDP port " + std::to_string(m_settings.z21Port) + ": " + error;
        }
        m_listener = loopbackSocket(SOCK_STREAM, m_settings.dccExTcpPort, error);
        if (m_listener < 0) {
            return "DCC-EX TCP port " + std::to_string(m_settings.dccExTcpPort) + ": " + error;
        }
        std::printf("quendar-sim: Gerät %s -> %s (seed %llu)\n", m_device.link.c_str(),
                    m_device.pty.slavePath().c_str(), static_cast<unsigned long long>(seed));
        std::printf("quendar-sim: DCC-EX %s -> %s\n", m_dccExLine.link.c_str(),
                    m_dccExLine.pty.slavePath().c_str());
        std::printf("quendar-sim: Z21 auf UDP 127.0.0.1:%d\n", boundPort(m_udp));
        std::printf("quendar-sim: DCC-EX auf TCP 127.0.0.1:%d\n", boundPort(m_listener));
        std::printf("quendar-sim: Lok %d, Zeitmaßstab %g, Streuung %g %%, Runde %g mm, "
                    "Messstrecke %d mm\n",
                    m_settings.address, m_settings.timeScale, m_settings.noisePercent,
                    lapGeometry().lapMm, lapGeometry().sectionMm);
        std::fflush(stdout);
        m_cvs = cvs();
        m_commanded = m_layout.loco.decoder().commanded();
        return {};
    }

    void run(const volatile std::sig_atomic_t& stopSignal) {
        m_start = std::chrono::steady_clock::now();
        while (stopSignal == 0) {
            const long long now = msSince(m_start);
            moveOn(now);
            m_device.flush(now);
            m_dccExLine.flush(now);
            flushThrottles();

            std::vector<pollfd> fds;
            fds.push_back({m_device.pty.masterFd(), POLLIN, 0});
            fds.push_back({m_dccExLine.pty.masterFd(), POLLIN, 0});
            fds.push_back({m_udp, POLLIN, 0});
            fds.push_back({m_listener, POLLIN, 0});
            for (const auto& throttle : m_throttles) {
                fds.push_back({throttle->fd, POLLIN, 0});
            }
            // Standard input last, after the throttles; -1 once it has ended (poll() skips it).
            fds.push_back({m_stdinOpen ? STDIN_FILENO : -1, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), kPollMs) <= 0) {
                continue;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                fromProgram(m_device.pty.received());
            }
            if ((fds[1].revents & POLLIN) != 0) {
                fromDccExLine(m_dccExLine.pty.received());
            }
            if ((fds[2].revents & POLLIN) != 0) {
                fromZ21Client();
            }
            if ((fds[3].revents & POLLIN) != 0) {
                acceptThrottle();
            }
            // A closed descriptor 0 shows as invalid; the failing read then stops the polling.
            if ((fds.back().revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
                fromStandardInput();
            }
            for (std::size_t i = 4; i + 1 < fds.size(); ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                    fromThrottle(*m_throttles[i - 4]);
                }
            }
            std::erase_if(m_throttles, [](const auto& t) { return t->fd < 0; });
        }
        if (stopSignal != 0) {
            std::printf("quendar-sim: stopped by signal %d\n", static_cast<int>(stopSignal));
        }
        std::printf("quendar-sim: %d Durchfahrten\n", m_layout.loop.passes());
        std::fflush(stdout);
    }

private:
    static layout::LoopGeometry geometry(const CommandLine& line, std::uint64_t seed) {
        layout::LoopGeometry geometry;
        geometry.sectionMm = line.sim.distanceMm;
        geometry.scale = line.sim.scale;
        geometry.method = line.sim.method;
        geometry.noiseFraction = line.layoutSettings.noisePercent / 100.0;
        geometry.seed = static_cast<std::uint32_t>(seed ^ (seed >> 32));
        return geometry;
    }
    [[nodiscard]] layout::LoopGeometry lapGeometry() const { return geometry(m_line, 0); }

    void note(const char* who, const char* arrow, const std::string& text) {
        if (m_line.quiet) {
            return;
        }
        std::printf("%9.3f %s %s %s\n", static_cast<double>(msSince(m_start)) / 1000.0, who, arrow,
                    text.c_str());
        std::fflush(stdout);
    }

    // Lets the layout's time catch up with the wall clock and sends what the device says.
    void moveOn(long long nowMs) {
        m_layout.loop.advance(m_timeScale.simulatedMs(nowMs));
        const std::vector<std::uint8_t> bytes = m_layout.loop.takeDeviceBytes();
        for (const std::uint8_t byte : bytes) {
            note("Gerät", "→", std::to_string(byte) + " " + byteName(byte));
        }
        m_device.send(bytes);
    }

    void fromProgram(const std::vector<std::uint8_t>& bytes) {
        if (bytes.empty()) {
            return;
        }
        moveOn(msSince(m_start));
        for (const std::uint8_t byte : bytes) {
            const char* name = byteName(byte);
            note("Gerät", "←", std::to_string(byte) + (*name != 0 ? " " : "") + name);
        }
        m_layout.loop.receive(bytes);
        const std::vector<std::uint8_t> record = m_layout.loop.takeDeviceBytes();
        if (record.size() == kRecordSize) {
            MeasurementRecord block{};
            std::copy(record.begin(), record.end(), block.begin());
            note("Gerät", "→", describeBlock(block));
        } else if (!record.empty()) {
            note("Gerät", "→", hex(record));
        }
        m_device.send(record);
    }

    void fromDccExLine(const std::vector<std::uint8_t>& bytes) {
        if (bytes.empty()) {
            return;
        }
        note("DCC-EX seriell", "←", oneLine(std::string(bytes.begin(), bytes.end())));
        m_layout.dccEx.receive(bytes);
        reportDecoder();
        sendDccExLine();
    }

    void fromZ21Client() {
        std::array<std::uint8_t, 1500> buffer{};
        sockaddr_in from{};
        socklen_t size = sizeof from;
        for (;;) {
            const ssize_t n = ::recvfrom(m_udp, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0) {
                return;
            }
            // The station answers whoever spoke last, as a Z21 answers each client.
            m_z21Client = from;
            const std::span<const std::uint8_t> datagram(buffer.data(),
                                                         static_cast<std::size_t>(n));
            note("Z21", "←", hex(datagram));
            m_layout.z21.receive(datagram);
            m_z21Heard = true;
            reportDecoder();
            sendZ21();
            size = sizeof from;
        }
    }

    void sendZ21() {
        for (const Bytes& out : m_layout.z21.takeDatagrams()) {
            if (!m_z21Heard) {
                continue; // nobody to tell yet
            }
            note("Z21", "→", hex(out));
            ::sendto(m_udp, out.data(), out.size(), 0,
                     reinterpret_cast<const sockaddr*>(&m_z21Client), sizeof m_z21Client);
        }
    }

    void sendDccExLine() {
        const std::string reply = m_layout.dccEx.takeText();
        if (!reply.empty()) {
            note("DCC-EX seriell", "→", oneLine(reply));
            m_dccExLine.send(
                std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
        }
    }

    void sendThrottle(TcpThrottle& throttle) {
        const std::string reply = throttle.station.takeText();
        if (!reply.empty()) {
            note("DCC-EX TCP", "→", oneLine(reply));
            throttle.pending += reply;
        }
    }

    // A fault called in on standard input, for every station at once.
    void control(const std::string& word) {
        const auto every = [&](const auto& act) {
            act(m_layout.z21);
            act(m_layout.dccEx);
            for (const auto& throttle : m_throttles) {
                act(throttle->station);
            }
        };
        if (word == "kurzschluss") {
            every([](auto& station) { station.shortCircuit(); });
        } else if (word == "nothalt") {
            every([](auto& station) { station.emergencyStop(); });
        } else if (word == "stumm" || word == "antworten") {
            every([&](auto& station) { station.setSilent(word == "stumm"); });
        } else {
            if (!word.empty()) {
                std::fprintf(stderr,
                             "quendar-sim: unbekannter Befehl \"%s\" (kurzschluss, nothalt, "
                             "stumm, antworten)\n",
                             word.c_str());
            }
            return;
        }
        note("Anlage", "!", word);
        reportDecoder();
        sendZ21();
        sendDccExLine();
        for (const auto& throttle : m_throttles) {
            sendThrottle(*throttle);
        }
    }

    void fromStandardInput() {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_stdinOpen = false; // no more commands; the layout runs on
            return;
        }
        m_stdinText.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end = m_stdinText.find('\n'); end != std::string::npos;
             end = m_stdinText.find('\n')) {
            std::string word = m_stdinText.substr(0, end);
            m_stdinText.erase(0, end + 1);
            std::erase_if(word, [](char c) { return c == ' ' || c == '\r' || c == '\t'; });
            control(word);
        }
    }

    void acceptThrottle() {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        note("DCC-EX TCP", "+", "Verbindung " + std::to_string(fd));
        m_throttles.push_back(std::make_unique<TcpThrottle>(fd, m_layout.track));
    }

    void fromThrottle(TcpThrottle& throttle) {
        std::array<char, 1024> buffer{};
        const ssize_t n = ::read(throttle.fd, buffer.data(), buffer.size());
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            note("DCC-EX TCP", "-", "Verbindung " + std::to_string(throttle.fd) + " beendet");
            ::close(throttle.fd);
            throttle.fd = -1;
            return;
        }
        if (n < 0) {
            return;
        }
        const std::string text(buffer.data(), static_cast<std::size_t>(n));
        note("DCC-EX TCP", "←", oneLine(text));
        throttle.station.receive(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        reportDecoder();
        sendThrottle(throttle);
    }

    void flushThrottles() {
        for (const auto& throttle : m_throttles) {
            if (throttle->fd < 0 || throttle->pending.empty()) {
                continue;
            }
            const ssize_t n = ::send(throttle->fd, throttle->pending.data(),
                                     throttle->pending.size(), MSG_NOSIGNAL);
            if (n > 0) {
                throttle->pending.erase(0, static_cast<std::size_t>(n));
            }
        }
    }

    [[nodiscard]] std::vector<std::uint8_t> cvs() const {
        std::vector<std::uint8_t> values;
        for (int cv = kFirstCv; cv <= kLastCv; ++cv) {
            values.push_back(m_layout.loco.decoder().cv(cv));
        }
        return values;
    }

    // Tells what a station's command did to the decoder: a new speed, a CV written.
    void reportDecoder() {
        const LocoSpeed& commanded = m_layout.loco.decoder().commanded();
        if (commanded != m_commanded) {
            m_commanded = commanded;
            const std::string text =
                commanded.emergencyStop
                    ? std::string("Nothalt")
                    : "Fahrstufe " + std::to_string(commanded.step) + "/" +
                          stepModeText(commanded.mode) +
                          (commanded.direction == Direction::Forward ? " vorwärts" : " rückwärts");
            note("Lok", "=", text);
        }
        const std::vector<std::uint8_t> now = cvs();
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i] != m_cvs[i]) {
                note("Lok", "=",
                     "CV " + std::to_string(static_cast<int>(i) + kFirstCv) + " = " +
                         std::to_string(now[i]) + " (vorher " + std::to_string(m_cvs[i]) + ")");
            }
        }
        m_cvs = now;
    }

    const CommandLine& m_line;
    LayoutSettings m_settings;
    SimulatedLayout m_layout;
    PtyLine m_device;
    PtyLine m_dccExLine;
    layout::TimeScale m_timeScale;
    int m_udp = -1;
    int m_listener = -1;
    sockaddr_in m_z21Client{};
    bool m_z21Heard = false;
    std::string m_stdinText;
    std::vector<std::unique_ptr<TcpThrottle>> m_throttles;
    std::vector<std::uint8_t> m_cvs;
    LocoSpeed m_commanded;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace

int serveLayout(const CommandLine& line, std::uint64_t seed,
                const volatile std::sig_atomic_t& stopSignal) {
    // Started in the background of a terminal, a read of standard input would stop the whole
    // simulator; ignored, the read fails instead and the commands are simply not taken.
    std::signal(SIGTTIN, SIG_IGN);
    // Without a standard input, descriptor 0 goes to the first line opened: never read it then.
    const bool commandsReadable = ::fcntl(STDIN_FILENO, F_GETFD) >= 0;
    LayoutServer server(line, seed, commandsReadable);
    if (const std::string why = server.open(seed); !why.empty()) {
        std::fprintf(stderr, "quendar-sim: %s\n", why.c_str());
        return 1;
    }
    server.run(stopSignal);
    return 0;
}

} // namespace quendar::sim
