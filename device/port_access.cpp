#include "device/port_access.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <limits>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace quendar {

PortAccess portAccessFromErrno(int error) {
    switch (error) {
    case 0:
        return PortAccess::Available;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return PortAccess::Missing;
    case EACCES:
    case EPERM:
        return PortAccess::NoPermission;
    case EBUSY:
        return PortAccess::Busy;
    case ENOTTY:
        return PortAccess::NotSerial;
    default:
        return PortAccess::Unknown;
    }
}

std::string portAccessText(PortAccess access) {
    switch (access) {
    case PortAccess::Available:
        return "frei";
    case PortAccess::Missing:
        return "nicht vorhanden";
    case PortAccess::NoPermission:
        return "keine Berechtigung \x96 Benutzer zur Gruppe dialout hinzuf\xFCgen und neu anmelden";
    case PortAccess::Busy:
        return "belegt \x96 von einem anderen Programm ge\xF6"
               "ffnet";
    case PortAccess::NotSerial:
        return "keine serielle Schnittstelle";
    case PortAccess::Unknown:
        break;
    }
    return {};
}

std::string portAccessParagraph(PortAccess access) {
    if (access == PortAccess::Available) {
        return {};
    }
    std::string text = portAccessText(access);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

bool lockFileHeld(const std::filesystem::path& lockFile, long self, bool (*alive)(long pid)) {
    std::ifstream in(lockFile);
    long pid = 0;
    // A number beyond the process-id range would wrap into kill(-1, 0), which always succeeds.
    if (!(in >> pid) || pid <= 0 || pid > std::numeric_limits<std::int32_t>::max() || pid == self) {
        return false;
    }
    return alive(pid);
}

std::vector<std::filesystem::path> defaultLockFolders() {
    return {"/run/lock", "/var/lock", "/var/spool/locks", "/tmp"};
}

#ifndef _WIN32
namespace {

bool processAlive(long pid) {
    // EPERM: it exists, it is just someone else's.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// What a device that answers as a serial port is: held through another program's lock file, or
// free.
PortAccess lockState(const std::string& device,
                     const std::vector<std::filesystem::path>& lockFolders) {
    const std::string name = std::filesystem::path(device).filename().string();
    for (const std::filesystem::path& folder : lockFolders) {
        if (lockFileHeld(folder / ("LCK.." + name), static_cast<long>(::getpid()), processAlive)) {
            return PortAccess::Busy;
        }
    }
    return PortAccess::Available;
}

} // namespace

PortAccess inspectPortAccess(const std::string& device,
                             const std::vector<std::filesystem::path>& lockFolders) {
    struct stat status {};
    if (device.empty()) {
        return PortAccess::Missing;
    }
    if (::stat(device.c_str(), &status) != 0 || ::access(device.c_str(), R_OK | W_OK) != 0) {
        return portAccessFromErrno(errno);
    }
    if (!S_ISCHR(status.st_mode)) {
        return PortAccess::NotSerial;
    }
    return lockState(device, lockFolders);
}

PortAccess probePortAccess(const std::string& device,
                           const std::vector<std::filesystem::path>& lockFolders) {
    if (device.empty()) {
        return PortAccess::Missing;
    }
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return portAccessFromErrno(errno);
    }
    termios settings{};
    const bool serial = ::tcgetattr(fd, &settings) == 0;
    const int settingsError = errno;
    ::close(fd);
    if (!serial) {
        return portAccessFromErrno(settingsError) == PortAccess::NotSerial ? PortAccess::NotSerial
                                                                           : PortAccess::Unknown;
    }
    return lockState(device, lockFolders);
}

#else
// Windows has neither device nodes nor lock files to look at, so nothing is said there of a
// port's state.
PortAccess inspectPortAccess(const std::string&, const std::vector<std::filesystem::path>&) {
    return PortAccess::Unknown;
}

PortAccess probePortAccess(const std::string&, const std::vector<std::filesystem::path>&) {
    return PortAccess::Unknown;
}
#endif

} // namespace quendar
