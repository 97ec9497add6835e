#include "served_line.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace quendar::sim {
namespace {

constexpr long long kStaleQueueMs = 1000;

} // namespace

void removeLink(const fs::path& link, const std::string& target) {
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(link, error)) &&
        fs::read_symlink(link, error) == target) {
        fs::remove(link, error);
    }
}

void ReaderWatch::check(long long nowMs) {
    const int queued = m_pty.waitingAtSlave();
    const long long expected = m_lastQueued + static_cast<long long>(m_written);
    m_written = 0;
    if (queued < expected) {
        if (m_absent && !m_quiet) {
            std::printf("          (a program reads %s again)\n", m_portName.c_str());
        }
        m_absent = false;
    }
    if (queued == 0 || queued < expected || m_lastQueued == 0) {
        m_since = nowMs;
    }
    m_lastQueued = queued;
    if (queued > 0 && nowMs - m_since > kStaleQueueMs) {
        m_pty.dropWaitingAtSlave();
        if (!m_absent && !m_quiet) {
            std::printf("          (no program reads %s: unread bytes are dropped)\n",
                        m_portName.c_str());
        }
        m_absent = true;
        m_lastQueued = 0;
    }
}

} // namespace quendar::sim
