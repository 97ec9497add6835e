#pragma once
// Why a serial device does or does not open, told in words the user can act on. The reason comes
// from the error of a real open; the toolkit's own error codes lump "no permission" and "held by
// another program" together.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quendar {

/// Whether a device can be opened, and if not, why.
enum class PortAccess {
    Unknown,      ///< nothing known (or an error with no advice to give)
    Available,    ///< opens
    Missing,      ///< no such device (unplugged, or a link leading nowhere)
    NoPermission, ///< the user may not open it (not in the group dialout)
    Busy,         ///< another program holds it
    NotSerial,    ///< it opens but is no serial port
};

/// The access an open failing with `error` (an errno value; 0 for success) means.
[[nodiscard]] PortAccess portAccessFromErrno(int error);

/// The reason in the program's German words (Windows-1252), lower case as it follows a dash in
/// the port list; empty for Unknown.
[[nodiscard]] std::string portAccessText(PortAccess access);

/// The reason as a paragraph of its own (first letter capitalised); empty for Unknown and
/// Available, which need no explanation.
[[nodiscard]] std::string portAccessParagraph(PortAccess access);

/// True when the lock file's first number names a process that `alive` says is running and
/// that is not `self`. UUCP-style and Qt lock files both start with the holder's process id.
[[nodiscard]] bool lockFileHeld(const std::filesystem::path& lockFile, long self,
                                bool (*alive)(long pid));

/// The folders serial lock files ("LCK..<device name>") are kept in.
[[nodiscard]] std::vector<std::filesystem::path> defaultLockFolders();

/// What can be told of `device` without opening it: missing, no permission, no character device,
/// or a lock file held in one of `lockFolders`; otherwise Available. For listing ports: an open
/// raises the modem lines and its close drops them, which resets many boards on the line, so a
/// list must never open the devices of other programs.
[[nodiscard]] PortAccess inspectPortAccess(const std::string& device,
                                           const std::vector<std::filesystem::path>& lockFolders);

/// Opens `device` briefly (without becoming its controlling terminal and without waiting) and
/// tells what that showed, including a lock file held in one of `lockFolders`. For a port that
/// has just failed to open, to tell the user why.
[[nodiscard]] PortAccess probePortAccess(const std::string& device,
                                         const std::vector<std::filesystem::path>& lockFolders);

} // namespace quendar
