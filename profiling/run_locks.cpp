#include "profiling/run_locks.h"

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <utility>

namespace quendar::profiling {
namespace {

// held() takes a run's lock for a moment to see whether anyone has it. A program that starts
// measuring in that moment tries again shortly instead of giving up, and so does a second look.
constexpr int kAttempts = 4;
constexpr auto kPause = std::chrono::milliseconds(2);

// Written into a lock file once it is locked and read back through its name: a different text
// means the file locked is no longer the one under that name (its holder removed it at its end).
std::string newToken() {
    static std::atomic<std::uint64_t> count{0};
    std::random_device random;
    return std::to_string(random()) + '-' + std::to_string(random()) + '-' +
           std::to_string(++count) + '\n';
}

class FileRunHold final : public RunHold {
public:
    FileRunHold(FileSystem& files, std::filesystem::path path, std::unique_ptr<WritableFile> file)
        : m_files(files), m_path(std::move(path)), m_file(std::move(file)) {}
    FileRunHold(const FileRunHold&) = delete;
    FileRunHold& operator=(const FileRunHold&) = delete;

    // Removed while still held, so no other program can have locked the file under that name
    // meanwhile. Windows refuses that for a file open without delete sharing; there it is removed
    // once closed, which Windows refuses in turn while another program has it open.
    ~FileRunHold() override {
        const bool removed = m_files.remove(m_path);
        (void)m_file->close();
        if (!removed && m_files.kind(m_path) == PathKind::File) {
            m_files.remove(m_path);
        }
    }

private:
    FileSystem& m_files;
    std::filesystem::path m_path;
    std::unique_ptr<WritableFile> m_file;
};

void pause(int attempt) {
    if (attempt > 0) {
        std::this_thread::sleep_for(kPause);
    }
}

} // namespace

RunLocks::RunLocks(FileSystem& files, std::filesystem::path libraryFile)
    : m_files(files), m_libraryFile(std::move(libraryFile)) {}

std::filesystem::path RunLocks::lockFile(std::int64_t runId) const {
    std::filesystem::path file = m_libraryFile;
    file += ".run-" + std::to_string(runId) + ".lock";
    return file;
}

Fetched<std::unique_ptr<RunHold>> RunLocks::hold(std::int64_t runId) {
    const std::filesystem::path file = lockFile(runId);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        pause(attempt);
        OpenFailure why = OpenFailure::None;
        std::unique_ptr<WritableFile> lock =
            m_files.createFile(file, FileSharing::DenyOthersWrite, &why);
        if (!lock && why == OpenFailure::HeldByOtherWriter) {
            continue;
        }
        if (!lock) {
            return {LibraryError::None, std::make_unique<RunHold>()};
        }
        const std::string token = newToken();
        // A lock file that takes no text still holds the run; only a different text read back
        // tells of a file replaced under its name.
        if (lock->write(token) && lock->flush() &&
            m_files.readFile(file, token.size() + 1) != token) {
            continue;
        }
        return {LibraryError::None, std::make_unique<FileRunHold>(m_files, file, std::move(lock))};
    }
    return {LibraryError::RunInUse, nullptr};
}

bool RunLocks::held(std::int64_t runId) {
    const std::filesystem::path file = lockFile(runId);
    if (m_files.kind(file) != PathKind::File) {
        return false;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        pause(attempt);
        OpenFailure why = OpenFailure::None;
        if (m_files.openFile(file, FileSharing::DenyOthersWrite, &why) != nullptr ||
            why != OpenFailure::HeldByOtherWriter) {
            return false;
        }
    }
    return true;
}

} // namespace quendar::profiling
