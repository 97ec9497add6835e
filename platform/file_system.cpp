#include "platform/file_system.h"

namespace quendar {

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
                                            FileSharing sharing) {
    if (std::unique_ptr<WritableFile> file = files.createFile(path, sharing)) {
        return file;
    }
    std::unique_ptr<WritableFile> file = files.openFile(path, sharing);
    if (file == nullptr || !file->truncate()) {
        return nullptr;
    }
    return file;
}

} // namespace quendar
