#include "pty_pair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quendar {

PtyPair::PtyPair(SlaveSide slave, LineMode mode) {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0) {
        fail("posix_openpt");
        return;
    }
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        fail("grantpt/unlockpt");
        return;
    }
    const char* name = ::ptsname(m_master);
    if (name == nullptr) {
        fail("ptsname");
        return;
    }
    m_slavePath = name;
    // Non-blocking only so that the open itself never waits for a carrier.
    m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0) {
        fail("open slave");
        return;
    }
    if (mode == LineMode::Raw19200) {
        termios settings{};
        if (::tcgetattr(m_slave, &settings) != 0) {
            fail("tcgetattr");
            return;
        }
        ::cfmakeraw(&settings);
        ::cfsetispeed(&settings, B19200);
        ::cfsetospeed(&settings, B19200);
        settings.c_cflag |= CLOCAL | CREAD;
        if (::tcsetattr(m_slave, TCSANOW, &settings) != 0) {
            fail("tcsetattr");
            return;
        }
    }
    if (slave == SlaveSide::Released) {
        ::close(m_slave);
        m_slave = -1;
    }
}

PtyPair::~PtyPair() {
    close();
}

void PtyPair::fail(const char* what) {
    m_error = std::string(what) + ": " + std::strerror(errno);
    close();
}

std::string PtyPair::linkAt(const fs::path& link) const {
    if (!valid()) {
        return "no pseudo-terminal";
    }
    std::error_code error;
    fs::create_directories(link.parent_path(), error);
    if (error) {
        return "cannot create " + link.parent_path().string() + ": " + error.message();
    }
    const fs::file_status status = fs::symlink_status(link, error);
    if (fs::exists(status) && !fs::is_symlink(status)) {
        return link.string() + " exists and is not a link; left alone";
    }
    if (fs::is_symlink(status)) {
        fs::remove(link, error);
    }
    fs::create_symlink(m_slavePath, link, error);
    if (error) {
        return "cannot link " + link.string() + ": " + error.message();
    }
    return {};
}

std::size_t PtyPair::writeSome(const std::uint8_t* bytes, std::size_t count) {
    if (m_master < 0 || count == 0) {
        return 0;
    }
    const ssize_t n = ::write(m_master, bytes, count);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool PtyPair::send(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds patience) {
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (done < bytes.size() && m_master >= 0) {
        const std::size_t n = writeSome(bytes.data() + done, bytes.size() - done);
        done += n;
        if (n == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return done == bytes.size();
}

std::vector<std::uint8_t> PtyPair::received(int graceMs) {
    std::vector<std::uint8_t> bytes;
    if (m_master < 0) {
        return bytes;
    }
    if (graceMs > 0) {
        pollfd p{m_master, POLLIN, 0};
        (void)::poll(&p, 1, graceMs);
    }
    std::uint8_t buffer[256];
    ssize_t n = 0;
    while ((n = ::read(m_master, buffer, sizeof buffer)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

bool PtyPair::slaveOpen() const {
    if (m_master < 0) {
        return false;
    }
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) {
        return false;
    }
    return (p.revents & POLLHUP) == 0;
}

int PtyPair::waitingAtSlave() const {
    int queued = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &queued) != 0) {
        return 0;
    }
    return queued;
}

void PtyPair::dropWaitingAtSlave() {
    if (m_slave >= 0) {
        (void)::tcflush(m_slave, TCIFLUSH);
    }
}

void PtyPair::close() {
    if (m_slave >= 0) {
        ::close(m_slave);
    }
    if (m_master >= 0) {
        ::close(m_master);
    }
    m_slave = m_master = -1;
}

} // namespace quendar
