#pragma once
// A pseudo-terminal that stands in for a serial line: the master side plays the device, the
// program opens the slave side as its serial port (usually through a COM<n> link in its port
// folder). POSIX only; the simulator, the soak run and the tests share it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quendar {

/// Whether the pair keeps a descriptor of the program's side (the slave) for itself.
enum class SlaveSide {
    /// Opened once at creation and closed again, so that the master reports a hang-up exactly
    /// while no program holds the slave (`slaveOpen`). Use it to watch the program open and
    /// close its port.
    Released,
    /// Kept open for the pair's lifetime, so the master never sees a hang-up while the program
    /// closes and reopens its port, bytes the device sends meanwhile wait in the slave's input
    /// queue (`waitingAtSlave`, `dropWaitingAtSlave`), and the line settings can be read back.
    Held,
};

/// The line settings the pair leaves on the slave before the program opens it.
enum class LineMode {
    /// As the system makes a new terminal: cooked, with echo. Only safe when nothing is sent
    /// before the program has opened the port and set its own (raw) settings.
    AsCreated,
    /// Raw at 19200 baud, like the device's line. Bytes the device sends before the program
    /// sets its own settings then pass untouched: a cooked line would echo them back to the
    /// device as if the program had sent them, turn CR into LF and treat some as signal keys.
    Raw19200,
};

/// One pseudo-terminal pair. The master is always non-blocking: every user polls it from a
/// loop that must also turn an event loop or step the device, so no read or write may wait.
/// The held slave is only queried, never read or written.
class PtyPair {
public:
    /// Makes the pair; `valid()` tells whether that worked and `error()` why not.
    explicit PtyPair(SlaveSide slave = SlaveSide::Released, LineMode mode = LineMode::AsCreated);
    /// Closes both sides.
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    /// True while the pair exists (made, and not closed).
    [[nodiscard]] bool valid() const { return m_master >= 0; }
    /// Why the pair could not be made; empty when it was.
    [[nodiscard]] const std::string& error() const { return m_error; }
    /// The slave device, e.g. "/dev/pts/4".
    [[nodiscard]] const std::string& slavePath() const { return m_slavePath; }
    /// The master's descriptor, for poll(); -1 once closed.
    [[nodiscard]] int masterFd() const { return m_master; }
    /// The held slave's descriptor (for tcgetattr); -1 when released or closed.
    [[nodiscard]] int slaveFd() const { return m_slave; }

    /// Makes `link` a symbolic link to the slave, creating its folder; an existing link is
    /// replaced, anything else there is left alone. Returns an empty text on success, else why.
    [[nodiscard]] std::string linkAt(const std::filesystem::path& link) const;

    /// Writes as many of the bytes as the line takes now, without waiting; returns how many.
    std::size_t writeSome(const std::uint8_t* bytes, std::size_t count);
    /// Writes all bytes, retrying while the line is full for up to `patience`; false if they
    /// could not all go out (or the pair is closed).
    bool send(const std::vector<std::uint8_t>& bytes,
              std::chrono::milliseconds patience = std::chrono::seconds(5));
    /// Takes every byte the program has sent so far. With `graceMs` > 0 it first waits up to
    /// that long for a byte to arrive.
    std::vector<std::uint8_t> received(int graceMs = 0);

    /// True while some process holds the slave open (the master sees no hang-up).
    [[nodiscard]] bool slaveOpen() const;
    /// Bytes that reached the held slave but not yet the program; 0 when released.
    [[nodiscard]] int waitingAtSlave() const;
    /// Drops the bytes waiting at the held slave, as a line nobody reads loses them.
    void dropWaitingAtSlave();

    /// Closes both sides, as when the device is unplugged; the program's port sees a hang-up.
    void close();

private:
    void fail(const char* what);

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_error;
};

} // namespace quendar
