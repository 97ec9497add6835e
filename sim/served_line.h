#pragma once
// What every line the simulator serves on a pseudo-terminal needs: a link in the ports folder
// that goes away with the simulator, and a watch that drops bytes nobody reads.

#include "pty_pair.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

namespace quendar::sim {

/// Removes `link` if it still points at `target`; another simulator may have taken it over.
void removeLink(const std::filesystem::path& link, const std::string& target);

/// Watches the held slave's input queue to tell whether a program is reading the port. A
/// queue nobody drains for a second means no program has the port open; a real line would lose
/// those bytes, so they are dropped instead of reaching the next program that opens the port.
class ReaderWatch {
public:
    /// `portName` names the line in the notes printed unless `quiet`.
    ReaderWatch(PtyPair& pty, std::string portName, bool quiet)
        : m_pty(pty), m_portName(std::move(portName)), m_quiet(quiet) {}

    /// Counts bytes just written to the master.
    void wrote(std::size_t count) { m_written += count; }
    /// Compares the queue with what was written since the last call; drops a stale queue.
    void check(long long nowMs);

private:
    PtyPair& m_pty;
    std::string m_portName;
    bool m_quiet;
    bool m_absent = false;
    int m_lastQueued = 0;
    std::size_t m_written = 0;
    long long m_since = 0;
};

} // namespace quendar::sim
