#pragma once
// An in-memory file system that can refuse any chosen step, for the settings file and the log.

#include "platform/file_system.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace quendar::test {

/// The steps a test can make the fake refuse.
enum class FsStep {
    Read,
    Create,
    Open,
    Write,
    Flush,
    Sync,
    Truncate,
    Close,
    Replace,
    Remove,
    SetPermissions
};

/// Files, folders and symbolic links in memory. Paths are taken literally; a file can be created
/// only where its folder exists (a path without a folder always can). A file whose owner-write
/// bit is clear opens for writing only as long as `ownerMayWriteProtected` is set. A path in
/// `heldByOtherWriter` opens for writing in no way (as another program's log, or a Windows share
/// mode, would have it) and keeps its bytes; one in `devices` is no regular file (a pipe or a
/// device) and neither reads nor opens. Every step is recorded in `calls` as "<step> <path>".
class FakeFileSystem final : public FileSystem {
public:
    struct Node {
        std::string bytes;
        std::filesystem::perms perms = std::filesystem::perms(0644);
        int syncs = 0; ///< syncs since the last write
    };

    /// Refuses `step` on `path` (any path when empty) after letting `allowed` such calls pass.
    void refuse(FsStep step, const std::filesystem::path& path = {}, int allowed = 0) {
        m_refusals.push_back({step, path, allowed});
    }

    void addFile(const std::filesystem::path& path, std::string bytes,
                 std::filesystem::perms perms = std::filesystem::perms(0644)) {
        files[path] = Node{std::move(bytes), perms, 0};
    }
    void addFolder(const std::filesystem::path& path) { folders.insert(path); }
    void addLink(const std::filesystem::path& path, const std::filesystem::path& target) {
        links[path] = target;
    }
    [[nodiscard]] bool hasFile(const std::filesystem::path& path) const {
        return files.count(path) != 0;
    }
    [[nodiscard]] const std::string& bytes(const std::filesystem::path& path) const {
        return files.at(path).bytes;
    }

    std::optional<std::string> readFile(const std::filesystem::path& path,
                                        std::size_t maxBytes) override {
        const std::filesystem::path real = followLinks(*this, path);
        if (refused(FsStep::Read, real) || !hasFile(real)) {
            return std::nullopt;
        }
        return files[real].bytes.substr(0, maxBytes);
    }
    std::unique_ptr<WritableFile> createFile(const std::filesystem::path& path, FileSharing,
                                             OpenFailure* failure = nullptr) override {
        const std::filesystem::path real = followLinks(*this, path);
        OpenFailure why = OpenFailure::None;
        if (refused(FsStep::Create, real) || !folderExists(real) ||
            (hasFile(real) && !writable(files[real]))) {
            why = OpenFailure::Refused;
        } else if (folders.count(real) != 0 || devices.count(real) != 0) {
            why = OpenFailure::NotAFile;
        } else if (heldByOtherWriter.count(real) != 0) {
            why = OpenFailure::HeldByOtherWriter;
        }
        if (failure != nullptr) {
            *failure = why;
        }
        if (why != OpenFailure::None) {
            return nullptr;
        }
        files[real].bytes.clear();
        return std::make_unique<File>(*this, real);
    }
    std::unique_ptr<WritableFile> openFile(const std::filesystem::path& path, FileSharing,
                                           OpenFailure* failure = nullptr) override {
        const std::filesystem::path real = followLinks(*this, path);
        OpenFailure why = OpenFailure::None;
        const bool refusedHere = refused(FsStep::Open, real);
        if (folders.count(real) != 0 || devices.count(real) != 0) {
            why = OpenFailure::NotAFile;
        } else if (refusedHere || !hasFile(real) || !writable(files[real])) {
            why = OpenFailure::Refused;
        } else if (heldByOtherWriter.count(real) != 0) {
            why = OpenFailure::HeldByOtherWriter;
        }
        if (failure != nullptr) {
            *failure = why;
        }
        if (why != OpenFailure::None) {
            return nullptr;
        }
        return std::make_unique<File>(*this, real);
    }
    bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (refused(FsStep::Replace, to) || !hasFile(from) || folders.count(to) != 0) {
            return false;
        }
        links.erase(to); // a rename replaces a link itself, not its target
        files[to] = files[from];
        files.erase(from);
        return true;
    }
    bool remove(const std::filesystem::path& path) override {
        return !refused(FsStep::Remove, path) && files.erase(path) != 0;
    }
    PathKind kind(const std::filesystem::path& path) override {
        const std::filesystem::path real = followLinks(*this, path);
        if (hasFile(real)) {
            return PathKind::File;
        }
        if (devices.count(real) != 0) {
            return PathKind::Other;
        }
        return folders.count(real) != 0 ? PathKind::Folder : PathKind::Missing;
    }
    std::optional<std::filesystem::perms> permissions(const std::filesystem::path& path) override {
        const std::filesystem::path real = followLinks(*this, path);
        if (!hasFile(real)) {
            return std::nullopt;
        }
        return files[real].perms;
    }
    bool setPermissions(const std::filesystem::path& path, std::filesystem::perms perms) override {
        const std::filesystem::path real = followLinks(*this, path);
        if (refused(FsStep::SetPermissions, real) || !hasFile(real)) {
            return false;
        }
        files[real].perms = perms;
        return true;
    }
    std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& path) override {
        const auto it = links.find(path);
        if (it == links.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    std::map<std::filesystem::path, Node> files;
    std::set<std::filesystem::path> folders;
    std::map<std::filesystem::path, std::filesystem::path> links;
    std::set<std::filesystem::path> heldByOtherWriter; ///< files, each open in another writer
    std::set<std::filesystem::path> devices;           ///< pipes and devices: no regular files
    std::vector<std::string> calls;
    bool ownerMayWriteProtected = false; ///< true: behave as root does

private:
    struct Refusal {
        FsStep step;
        std::filesystem::path path;
        int allowed;
    };

    class File final : public WritableFile {
    public:
        File(FakeFileSystem& fs, std::filesystem::path path) : m_fs(fs), m_path(std::move(path)) {}
        bool write(std::string_view bytes) override {
            if (!m_open || m_fs.refused(FsStep::Write, m_path)) {
                return false;
            }
            m_fs.files[m_path].bytes += bytes;
            m_fs.files[m_path].syncs = 0;
            return true;
        }
        bool flush() override { return m_open && !m_fs.refused(FsStep::Flush, m_path); }
        bool sync() override {
            if (!m_open || m_fs.refused(FsStep::Sync, m_path)) {
                return false;
            }
            ++m_fs.files[m_path].syncs;
            return true;
        }
        bool truncate() override {
            if (!m_open || m_fs.refused(FsStep::Truncate, m_path)) {
                return false;
            }
            m_fs.files[m_path].bytes.clear();
            return true;
        }
        bool close() override {
            if (!m_open) {
                return true;
            }
            m_open = false;
            return !m_fs.refused(FsStep::Close, m_path);
        }

    private:
        FakeFileSystem& m_fs;
        std::filesystem::path m_path;
        bool m_open = true;
    };

    static const char* stepName(FsStep step) {
        static const char* const names[] = {"read",    "create", "open",     "write",
                                            "flush",   "sync",   "truncate", "close",
                                            "replace", "remove", "chmod"};
        return names[static_cast<int>(step)];
    }

    bool refused(FsStep step, const std::filesystem::path& path) {
        calls.push_back(std::string(stepName(step)) + " " + path.string());
        for (Refusal& r : m_refusals) {
            if (r.step == step && (r.path.empty() || r.path == path)) {
                if (r.allowed == 0) {
                    return true;
                }
                --r.allowed;
            }
        }
        return false;
    }
    bool folderExists(const std::filesystem::path& file) const {
        const std::filesystem::path folder = file.parent_path();
        return folder.empty() || folders.count(folder) != 0;
    }
    bool writable(const Node& node) const {
        return ownerMayWriteProtected ||
               (node.perms & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
    }

    std::vector<Refusal> m_refusals;
};

} // namespace quendar::test
