// Files open for writing on POSIX systems: plain descriptors, so every write reaches the
// operating system at once and a killed program loses nothing it wrote.

#include "platform/native_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quendar::native {
namespace {

class PosixFile final : public WritableFile {
public:
    explicit PosixFile(int fd) : m_fd(fd) {}
    ~PosixFile() override { (void)close(); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    bool write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Nothing is held back in the program: write() already handed the bytes over.
    bool flush() override { return m_fd >= 0; }

    bool sync() override {
        if (::fsync(m_fd) == 0) {
            return true;
        }
        // EINVAL and EROFS: this kind of file (a device, a pipe, a read-only file system) keeps
        // nothing that could be synced. Anything else, EIO above all, means lost data.
        return errno == EINVAL || errno == EROFS;
    }

    bool truncate() override {
        return ::ftruncate(m_fd, 0) == 0 && ::lseek(m_fd, 0, SEEK_SET) == 0;
    }

    bool close() override {
        if (m_fd < 0) {
            return true;
        }
        // The descriptor is gone after close() even when it reports EINTR; never retry.
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 || errno == EINTR;
    }

private:
    int m_fd;
};

std::unique_ptr<WritableFile> openWith(const std::filesystem::path& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
}

} // namespace

// POSIX has no share modes: another program may write the file too.
std::unique_ptr<WritableFile> createFile(const std::filesystem::path& path, FileSharing) {
    return openWith(path, O_CREAT | O_TRUNC);
}

std::unique_ptr<WritableFile> openFile(const std::filesystem::path& path, FileSharing) {
    return openWith(path, 0);
}

// rename() replaces an existing file in one step.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace quendar::native
