// Files on Windows: Win32 handles opened by their UTF-16 names, so folder and file names outside
// the ANSI code page work, and every write reaches the operating system at once, as on POSIX.
// While the program logs, other programs may read the file but not write it.

#include "platform/native_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>

namespace quendar::native {
namespace {

// How long a blocked rename is tried again: 50 times 2 ms.
constexpr int kReplaceAttempts = 50;
constexpr DWORD kReplaceRetryMs = 2;

class WindowsFile final : public WritableFile {
public:
    explicit WindowsFile(HANDLE handle) : m_handle(handle) {}
    ~WindowsFile() override { (void)close(); }
    WindowsFile(const WindowsFile&) = delete;
    WindowsFile& operator=(const WindowsFile&) = delete;

    bool write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(m_handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
                return false;
            }
            bytes.remove_prefix(written);
        }
        return true;
    }

    // Nothing is held back in the program: every write went to the system already.
    bool flush() override { return m_handle != INVALID_HANDLE_VALUE; }

    bool sync() override {
        if (FlushFileBuffers(m_handle)) {
            return true;
        }
        // A console or a pipe has no buffers to flush; any other error means lost data.
        const DWORD error = GetLastError();
        return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION;
    }

    bool truncate() override {
        LARGE_INTEGER start{};
        return SetFilePointerEx(m_handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(m_handle);
    }

    bool close() override {
        if (m_handle == INVALID_HANDLE_VALUE) {
            return true;
        }
        const bool closed = CloseHandle(m_handle) != FALSE;
        m_handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE m_handle;
};

// Only a file on a disk is one: a console, a pipe or a device under the name is no log.
bool onDisk(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_DISK;
}

std::unique_ptr<WritableFile> openWith(const std::filesystem::path& path, DWORD access,
                                       DWORD disposition, FileSharing sharing,
                                       OpenFailure& failure) {
    failure = OpenFailure::None;
    // DenyOthersWrite: readers are welcome, a second writer is refused. Shared also lets others
    // write and rename, as a C runtime stream opened without a share mode would. The share mode
    // is checked before CREATE_ALWAYS cuts the file, so a refused second writer changes nothing.
    const DWORD share = sharing == FileSharing::DenyOthersWrite
                            ? FILE_SHARE_READ
                            : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        failure = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
                      ? OpenFailure::HeldByOtherWriter
                      : OpenFailure::Refused;
        return nullptr;
    }
    if (!onDisk(handle)) {
        CloseHandle(handle);
        failure = OpenFailure::NotAFile;
        return nullptr;
    }
    return std::make_unique<WindowsFile>(handle);
}

} // namespace

std::unique_ptr<WritableFile> createFile(const std::filesystem::path& path, FileSharing sharing,
                                         OpenFailure& failure) {
    return openWith(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, sharing, failure);
}

// Read access as well, as for a stream opened "r+b": a file that may be written but not read
// stays unopened.
std::unique_ptr<WritableFile> openFile(const std::filesystem::path& path, FileSharing sharing,
                                       OpenFailure& failure) {
    return openWith(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, sharing, failure);
}

std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes,
                                    std::uint64_t offset) {
    // Others may read and write it meanwhile, as with a C runtime stream. A folder does not open
    // without backup semantics, so it is refused here already.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    if (!onDisk(handle)) {
        CloseHandle(handle);
        return std::nullopt;
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (offset > 0 && !SetFilePointerEx(handle, distance, nullptr, FILE_BEGIN)) {
        CloseHandle(handle);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < maxBytes) {
        const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, maxBytes - bytes.size()));
        DWORD got = 0;
        if (!ReadFile(handle, buffer, want, &got, nullptr)) {
            CloseHandle(handle);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    CloseHandle(handle);
    return bytes;
}

ChunkRead readChunks(const std::filesystem::path& path, const ChunkSink& sink) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ChunkRead::Failed;
    }
    if (!onDisk(handle)) {
        CloseHandle(handle);
        return ChunkRead::Failed;
    }
    std::string buffer(std::size_t{64} * 1024, '\0');
    ChunkRead outcome = ChunkRead::Done;
    while (true) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            outcome = ChunkRead::Failed;
            break;
        }
        if (got == 0) {
            break;
        }
        if (!sink(std::string_view(buffer.data(), got))) {
            outcome = ChunkRead::Stopped;
            break;
        }
    }
    CloseHandle(handle);
    return outcome;
}

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // One step that readers never see half done: they find the old file or the new one. Write
    // through, so the new name is on the disk when this returns. A reader that has the file open
    // at this moment (an editor, a virus scanner) blocks the rename; such opens are short, so
    // the rename is tried again for a while before the caller falls back to rewriting in place.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            attempt == kReplaceAttempts) {
            return false;
        }
        Sleep(kReplaceRetryMs);
    }
}

} // namespace quendar::native
