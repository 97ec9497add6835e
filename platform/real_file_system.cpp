#include "platform/real_file_system.h"

#include "platform/native_file.h"

#include <system_error>

namespace quendar {

namespace fs = std::filesystem;

std::optional<std::string> RealFileSystem::readFile(const fs::path& path, std::size_t maxBytes) {
    return native::readFile(path, maxBytes);
}

ChunkRead RealFileSystem::readChunks(const fs::path& path, const ChunkSink& sink) {
    return native::readChunks(path, sink);
}

std::optional<std::string> RealFileSystem::readFileFrom(const fs::path& path, std::uint64_t offset,
                                                        std::size_t maxBytes) {
    return native::readFile(path, maxBytes, offset);
}

std::unique_ptr<WritableFile> RealFileSystem::createFile(const fs::path& path, FileSharing sharing,
                                                         OpenFailure* failure) {
    OpenFailure why = OpenFailure::None;
    std::unique_ptr<WritableFile> file = native::createFile(path, sharing, why);
    if (failure != nullptr) {
        *failure = why;
    }
    return file;
}

std::unique_ptr<WritableFile> RealFileSystem::openFile(const fs::path& path, FileSharing sharing,
                                                       OpenFailure* failure) {
    OpenFailure why = OpenFailure::None;
    std::unique_ptr<WritableFile> file = native::openFile(path, sharing, why);
    if (failure != nullptr) {
        *failure = why;
    }
    return file;
}

bool RealFileSystem::replace(const fs::path& from, const fs::path& to) {
    return native::replaceFile(from, to);
}

bool RealFileSystem::remove(const fs::path& path) {
    std::error_code error;
    return fs::remove(path, error);
}

PathKind RealFileSystem::kind(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    switch (status.type()) {
    case fs::file_type::not_found:
    case fs::file_type::none:
        return PathKind::Missing;
    case fs::file_type::regular:
        return PathKind::File;
    case fs::file_type::directory:
        return PathKind::Folder;
    default:
        return PathKind::Other;
    }
}

std::optional<fs::perms> RealFileSystem::permissions(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        return std::nullopt;
    }
    return status.permissions();
}

bool RealFileSystem::setPermissions(const fs::path& path, fs::perms perms) {
    std::error_code error;
    fs::permissions(path, perms, fs::perm_options::replace, error);
    return !error;
}

std::optional<fs::path> RealFileSystem::linkTarget(const fs::path& path) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) {
        return std::nullopt;
    }
    fs::path target = fs::read_symlink(path, error);
    if (error) {
        return std::nullopt;
    }
    return target;
}

} // namespace quendar
