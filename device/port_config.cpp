#include "device/port_config.h"

#include "core/format.h"

#include <sstream>

namespace quendar {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
// Two short number lines; the bound keeps a huge or endless file (a link to a device) from
// being read into memory without end.
constexpr std::size_t kConfigReadLimit = 4096;

// Value of `c` as a digit of `base` (2, 10 or 16), or -1 when it is none.
int digitValue(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    }
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// Writes all of `bytes` to a freshly opened `file`, puts them on the disk and closes it.
bool writeWhole(std::unique_ptr<WritableFile> file, const std::string& bytes) {
    return file != nullptr && file->write(bytes) && file->flush() && file->sync() && file->close();
}

} // namespace

std::string readConfigLine(std::istream& in) {
    std::string line;
    for (;;) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof() || c == 0 || c == kLf) {
            return line;
        }
        if (c == kCr) {
            if (in.peek() == kLf) {
                in.get();
            }
            return line;
        }
        line.push_back(static_cast<char>(c));
    }
}

std::int32_t readConfigNumber(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    unsigned base = 10;
    if (pos < text.size() && text[pos] == '$') {
        base = 16;
        ++pos;
    } else if (pos < text.size() && text[pos] == '%') {
        base = 2;
        ++pos;
    }
    // Unsigned 32-bit arithmetic: a digit string too long for 32 bits wraps around modulo 2^32,
    // as the plain 32-bit arithmetic this file format grew up with did, and never overflows.
    std::uint32_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = digitValue(text[pos], base);
        if (digit < 0) {
            break;
        }
        value = value * base + static_cast<std::uint32_t>(digit);
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<std::int32_t>(value); // modulo 2^32 since C++20
}

std::optional<PortConfig> readPortConfig(FileSystem& files, const std::filesystem::path& path) {
    const std::optional<std::string> bytes = files.readFile(path, kConfigReadLimit);
    if (!bytes) {
        return std::nullopt;
    }
    std::istringstream in(*bytes);
    PortConfig config;
    config.portNumber = readConfigNumber(readConfigLine(in));
    config.reserved = readConfigNumber(readConfigLine(in));
    return config;
}

std::string portConfigText(const PortConfig& config) {
    return formatInteger(config.portNumber) + "\r\n" + formatInteger(config.reserved) + "\r\n";
}

bool writePortConfig(FileSystem& files, const std::filesystem::path& path,
                     const PortConfig& config) {
    const std::string bytes = portConfigText(config);
    // Renaming over a symbolic link would replace the link and leave its target as it was.
    const std::filesystem::path target = followLinks(files, path);
    std::optional<std::filesystem::perms> keptPermissions;
    const PathKind kind = files.kind(target);
    if (kind == PathKind::Other) {
        // A pipe or a device: nothing to write, and above all nothing to rename over.
        return false;
    }
    if (kind != PathKind::Missing) {
        // The rename below would replace even a file the user has write-protected.
        if (files.openFile(target, FileSharing::Shared) == nullptr) {
            return false;
        }
        keptPermissions = files.permissions(target);
    }
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    // Another copy of the program writing its settings right now holds the temporary file;
    // removing it under that copy would have it rename a half-written file.
    OpenFailure held = OpenFailure::None;
    (void)files.openFile(temporary, FileSharing::DenyOthersWrite, &held);
    if (held == OpenFailure::HeldByOtherWriter) {
        return false;
    }
    // Whatever stands under the temporary name goes first: a link planted there must not lead
    // the write into another file.
    files.remove(temporary);
    if (auto file = files.createFile(temporary, FileSharing::DenyOthersWrite); file != nullptr) {
        if (!writeWhole(std::move(file), bytes)) {
            // The disk refused the bytes themselves (full, failing): rewriting the file in place
            // would only empty the old file as well, so it stays as it was.
            files.remove(temporary);
            return false;
        }
        if ((!keptPermissions || files.setPermissions(temporary, *keptPermissions)) &&
            files.replace(temporary, target)) {
            return true;
        }
        files.remove(temporary);
    }
    // The folder may refuse new files or renames (no write permission on it, a folder in the way
    // of the temporary name) while the file itself stays writable: rewrite it in place.
    return writeWhole(createOrEmpty(files, target, FileSharing::DenyOthersWrite), bytes);
}

} // namespace quendar
