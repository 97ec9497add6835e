#include "platform/file_system.h"

#include <cstdint>
#include <limits>

namespace quendar {

ChunkRead FileSystem::readChunks(const std::filesystem::path& path, const ChunkSink& sink) {
    const std::optional<std::string> bytes =
        readFile(path, std::numeric_limits<std::size_t>::max());
    if (!bytes) {
        return ChunkRead::Failed;
    }
    return bytes->empty() || sink(*bytes) ? ChunkRead::Done : ChunkRead::Stopped;
}

std::optional<std::string> FileSystem::readFileFrom(const std::filesystem::path& path,
                                                    std::uint64_t offset, std::size_t maxBytes) {
    if (offset > SIZE_MAX - maxBytes) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = readFile(path, static_cast<std::size_t>(offset) + maxBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return bytes->size() <= offset ? std::string()
                                   : bytes->substr(static_cast<std::size_t>(offset));
}

std::filesystem::path followLinks(FileSystem& files, const std::filesystem::path& path) {
    // The same bound as the usual operating-system limit on links followed in one path.
    constexpr int kMaxLinks = 40;
    std::filesystem::path current = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        const std::optional<std::filesystem::path> target = files.linkTarget(current);
        if (!target) {
            return current;
        }
        current = target->is_absolute() ? *target : current.parent_path() / *target;
    }
    return current;
}

std::unique_ptr<WritableFile> createOrEmpty(FileSystem& files, const std::filesystem::path& path,
                                            FileSharing sharing, OpenFailure* failure) {
    OpenFailure why = OpenFailure::None;
    if (std::unique_ptr<WritableFile> file = files.createFile(path, sharing, &why)) {
        return file;
    }
    std::unique_ptr<WritableFile> file;
    if (why == OpenFailure::Refused) {
        file = files.openFile(path, sharing, &why);
        if (file != nullptr && !file->truncate()) {
            file.reset();
            why = OpenFailure::Refused;
        }
    }
    if (failure != nullptr) {
        *failure = file != nullptr ? OpenFailure::None : why;
    }
    return file;
}

} // namespace quendar
