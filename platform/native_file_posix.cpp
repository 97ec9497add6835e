// Files on POSIX systems: plain descriptors, so every write reaches the operating system at once
// and a killed program loses nothing it wrote. Every open is non-blocking and checked to be a
// regular file before anything is read or cut: a pipe or a device under the name would
// otherwise hang the program or feed it without end. A writer that denies others writing holds
// an exclusive flock() for as long as the file is open; it is taken before the file is cut, so a
// second copy of the program finds the lock and leaves the first one's log whole.

#include "platform/native_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The descriptor of `path`, opened without waiting: O_NONBLOCK keeps a pipe without a reader or
// writer from blocking the open. -1 with `failure` set when it does not open or is no regular
// file; then nothing of the file has changed.
int openRegular(const std::filesystem::path& path, int flags, OpenFailure& failure) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ENXIO: a pipe that no one reads; EISDIR: a folder.
        failure = errno == ENXIO || errno == EISDIR ? OpenFailure::NotAFile : OpenFailure::Refused;
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        failure = OpenFailure::NotAFile;
        return -1;
    }
    // Reads and writes of a regular file never wait anyway; blocking mode is what they expect.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Takes the writer's lock for DenyOthersWrite. A file system without locks (some network
// mounts) still lets the program log; only a lock held elsewhere refuses.
bool lockFor(int fd, FileSharing sharing, OpenFailure& failure) {
    if (sharing != FileSharing::DenyOthersWrite) {
        return true;
    }
    int result = -1;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EWOULDBLOCK) {
        failure = OpenFailure::HeldByOtherWriter;
        return false;
    }
    return true;
}

std::unique_ptr<WritableFile> openForWriting(const std::filesystem::path& path, int flags,
                                             FileSharing sharing, bool empty,
                                             OpenFailure& failure) {
    failure = OpenFailure::None;
    const int fd = openRegular(path, flags | O_WRONLY, failure);
    if (fd < 0) {
        return nullptr;
    }
    auto file = std::make_unique<PosixFile>(fd);
    if (!lockFor(fd, sharing, failure)) {
        return nullptr;
    }
    if (empty && !file->truncate()) {
        failure = OpenFailure::Refused;
        return nullptr;
    }
    return file;
}

} // namespace

// Not O_TRUNC: the file is cut only once the lock is held.
std::unique_ptr<WritableFile> createFile(const std::filesystem::path& path, FileSharing sharing,
                                         OpenFailure& failure) {
    return openForWriting(path, O_CREAT, sharing, true, failure);
}

std::unique_ptr<WritableFile> openFile(const std::filesystem::path& path, FileSharing sharing,
                                       OpenFailure& failure) {
    return openForWriting(path, 0, sharing, false, failure);
}

std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes,
                                    std::uint64_t offset) {
    OpenFailure ignored = OpenFailure::None;
    const int fd = openRegular(path, O_RDONLY, ignored);
    if (fd < 0) {
        return std::nullopt;
    }
    if (offset > 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < maxBytes) {
        const std::size_t want = std::min(sizeof buffer, maxBytes - bytes.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

ChunkRead readChunks(const std::filesystem::path& path, const ChunkSink& sink) {
    OpenFailure ignored = OpenFailure::None;
    const int fd = openRegular(path, O_RDONLY, ignored);
    if (fd < 0) {
        return ChunkRead::Failed;
    }
    std::string buffer(std::size_t{64} * 1024, '\0');
    ChunkRead outcome = ChunkRead::Done;
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            outcome = ChunkRead::Failed;
            break;
        }
        if (got == 0) {
            break;
        }
        if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            outcome = ChunkRead::Stopped;
            break;
        }
    }
    ::close(fd);
    return outcome;
}

// rename() replaces an existing file in one step.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace quendar::native
