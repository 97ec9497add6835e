#pragma once
// The file system of the machine the program runs on.

#include "platform/file_system.h"

namespace quendar {

/// The real file system. Holds no state, so any number of them may exist.
class RealFileSystem final : public FileSystem {
public:
    [[nodiscard]] std::optional<std::string> readFile(const std::filesystem::path& path,
                                                      std::size_t maxBytes) override;
    [[nodiscard]] ChunkRead readChunks(const std::filesystem::path& path,
                                       const ChunkSink& sink) override;
    [[nodiscard]] std::optional<std::string> readFileFrom(const std::filesystem::path& path,
                                                          std::uint64_t offset,
                                                          std::size_t maxBytes) override;
    [[nodiscard]] std::unique_ptr<WritableFile> createFile(const std::filesystem::path& path,
                                                           FileSharing sharing,
                                                           OpenFailure* failure = nullptr) override;
    [[nodiscard]] std::unique_ptr<WritableFile> openFile(const std::filesystem::path& path,
                                                         FileSharing sharing,
                                                         OpenFailure* failure = nullptr) override;
    [[nodiscard]] bool replace(const std::filesystem::path& from,
                               const std::filesystem::path& to) override;
    bool remove(const std::filesystem::path& path) override;
    [[nodiscard]] PathKind kind(const std::filesystem::path& path) override;
    [[nodiscard]] std::optional<std::filesystem::perms>
    permissions(const std::filesystem::path& path) override;
    [[nodiscard]] bool setPermissions(const std::filesystem::path& path,
                                      std::filesystem::perms perms) override;
    [[nodiscard]] std::optional<std::filesystem::path>
    linkTarget(const std::filesystem::path& path) override;
};

} // namespace quendar
