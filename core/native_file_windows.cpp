// Files open for writing on Windows: C runtime streams with a share mode, so while the program
// logs, other programs may read the file but not write it.

#include "core/native_file.h"

#include <cstdio>
#include <io.h>
#include <share.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace quendar::native {
namespace {

class WindowsFile final : public WritableFile {
public:
    explicit WindowsFile(std::FILE* file) : m_file(file) {}
    ~WindowsFile() override { (void)close(); }
    WindowsFile(const WindowsFile&) = delete;
    WindowsFile& operator=(const WindowsFile&) = delete;

    bool write(std::string_view bytes) override {
        return std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
    }

    bool flush() override { return std::fflush(m_file) == 0; }

    bool sync() override {
        if (std::fflush(m_file) != 0) {
            return false;
        }
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(m_file)));
        if (FlushFileBuffers(handle)) {
            return true;
        }
        // A console or a pipe has no buffers to flush; any other error means lost data.
        const DWORD error = GetLastError();
        return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION;
    }

    bool truncate() override {
        return std::fflush(m_file) == 0 && _chsize_s(_fileno(m_file), 0) == 0 &&
               std::fseek(m_file, 0, SEEK_SET) == 0;
    }

    bool close() override {
        if (m_file == nullptr) {
            return true;
        }
        const int result = std::fclose(m_file);
        m_file = nullptr;
        return result == 0;
    }

private:
    std::FILE* m_file;
};

std::unique_ptr<WritableFile> openWith(const std::filesystem::path& path, const wchar_t* mode,
                                       FileSharing sharing) {
    const int share = sharing == FileSharing::DenyOthersWrite ? _SH_DENYWR : _SH_DENYNO;
    std::FILE* file = _wfsopen(path.c_str(), mode, share);
    if (file == nullptr) {
        return nullptr;
    }
    return std::make_unique<WindowsFile>(file);
}

} // namespace

std::unique_ptr<WritableFile> createFile(const std::filesystem::path& path, FileSharing sharing) {
    return openWith(path, L"wb", sharing);
}

// "r+b" needs read access as well; a file that may be written but not read stays unopened.
std::unique_ptr<WritableFile> openFile(const std::filesystem::path& path, FileSharing sharing) {
    return openWith(path, L"r+b", sharing);
}

} // namespace quendar::native
