#pragma once
// The file system as the settings file and the log use it: whole-file reading, files written
// from the start, renaming over an existing file, permission bits and symbolic links. The real
// one lives in platform/real_file_system.h; tests use an in-memory fake that can refuse any step.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quendar {

/// What a path names, after following symbolic links.
enum class PathKind { Missing, File, Folder, Other };

/// Whether other programs may write a file while it is open. DenyOthersWrite refuses a second
/// writer: on Windows by the share mode, on POSIX systems by an exclusive lock that every writer
/// of this program takes (readers are never kept out).
enum class FileSharing { Shared, DenyOthersWrite };

/// Why a file did not open for writing.
enum class OpenFailure {
    None,
    Refused,           ///< missing folder, no permission, a write-protected file and the like
    HeldByOtherWriter, ///< another program, or another opening, holds it for writing
    NotAFile,          ///< a folder, pipe or device: nothing that is written and read back later
};

/// One file open for writing. Closed when destroyed, with any error of closing ignored.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    /// Appends all of `bytes`; false when not all of them were accepted.
    [[nodiscard]] virtual bool write(std::string_view bytes) = 0;
    /// Hands everything written so far to the operating system; false on an error.
    [[nodiscard]] virtual bool flush() = 0;
    /// Has the operating system put the file's contents on the disk. True as well when the kind
    /// of file cannot be synced at all (a device, a pipe, a read-only file system); false when
    /// the disk reported an error.
    [[nodiscard]] virtual bool sync() = 0;
    /// Cuts the file to nothing; the next write goes to its start.
    [[nodiscard]] virtual bool truncate() = 0;
    /// Closes the file; false when the operating system reported an error on closing.
    [[nodiscard]] virtual bool close() = 0;
};

/// How reading a file piece by piece ended.
enum class ChunkRead {
    Done,    ///< every byte up to the end was handed over
    Stopped, ///< the receiver asked to stop
    Failed,  ///< the file did not open for reading, is no regular file, or a read failed
};

/// Receives the pieces of a file in order; returns false to stop reading.
using ChunkSink = std::function<bool(std::string_view)>;

/// The file-system operations the program needs, as a seam.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    /// The contents of the regular file at `path`, at most its first `maxBytes`; empty when it
    /// does not open for reading or is no regular file (a folder, a pipe, a device). Never waits
    /// for a writer.
    [[nodiscard]] virtual std::optional<std::string> readFile(const std::filesystem::path& path,
                                                              std::size_t maxBytes) = 0;
    /// Reads the regular file at `path` from its start in pieces of a bounded size, so a file of
    /// any length costs no more memory than one piece. Never waits for a writer. This default
    /// reads the whole file through readFile and hands it over as one piece.
    [[nodiscard]] virtual ChunkRead readChunks(const std::filesystem::path& path,
                                               const ChunkSink& sink);
    /// Up to `maxBytes` of the regular file at `path` from byte `offset` on (empty text when the
    /// file ends before it); empty when it does not open or is no regular file. Never waits for a
    /// writer. This one reads the front of the file as well; a real file system seeks instead.
    [[nodiscard]] virtual std::optional<std::string>
    readFileFrom(const std::filesystem::path& path, std::uint64_t offset, std::size_t maxBytes);
    /// Creates the regular file at `path` for writing, emptying one that exists, but only once
    /// the sharing asked for holds; null when refused, and then `failure` (if given) says why.
    /// Never waits, not even for a pipe without a reader.
    [[nodiscard]] virtual std::unique_ptr<WritableFile>
    createFile(const std::filesystem::path& path, FileSharing sharing,
               OpenFailure* failure = nullptr) = 0;
    /// Opens the existing regular file at `path` for writing, leaving its contents as they are;
    /// null when it is missing, no regular file, held by another writer or refused, and then
    /// `failure` (if given) says why. Never waits.
    [[nodiscard]] virtual std::unique_ptr<WritableFile>
    openFile(const std::filesystem::path& path, FileSharing sharing,
             OpenFailure* failure = nullptr) = 0;
    /// Renames `from` to `to`, replacing a file already at `to`; false when refused.
    [[nodiscard]] virtual bool replace(const std::filesystem::path& from,
                                       const std::filesystem::path& to) = 0;
    /// Removes the file at `path`; false when it is missing or refused.
    virtual bool remove(const std::filesystem::path& path) = 0;
    /// What `path` names, following symbolic links.
    [[nodiscard]] virtual PathKind kind(const std::filesystem::path& path) = 0;
    /// The permission bits of what `path` names; empty when it is missing.
    [[nodiscard]] virtual std::optional<std::filesystem::perms>
    permissions(const std::filesystem::path& path) = 0;
    /// Sets the permission bits of the file at `path`; false when refused.
    [[nodiscard]] virtual bool setPermissions(const std::filesystem::path& path,
                                              std::filesystem::perms perms) = 0;
    /// Where the symbolic link at `path` points, as written in the link; empty when `path` is no
    /// symbolic link.
    [[nodiscard]] virtual std::optional<std::filesystem::path>
    linkTarget(const std::filesystem::path& path) = 0;
};

/// The path a write to `path` ends up at: symbolic links are followed (relative targets from
/// the link's own folder), up to a limit that stops link loops. A path that is no link is
/// returned as it is.
[[nodiscard]] std::filesystem::path followLinks(FileSystem& files,
                                                const std::filesystem::path& path);

/// Opens `path` as a new, empty file for writing. When creating it is refused, the existing file
/// is opened and cut to nothing instead: Windows refuses to recreate a hidden or system file but
/// lets it be opened and cut. On POSIX systems that second step succeeds only where the first
/// already would have. A file held by another writer, or no regular file, is not tried twice.
/// Null when neither works, and then `failure` (if given) says why.
[[nodiscard]] std::unique_ptr<WritableFile> createOrEmpty(FileSystem& files,
                                                          const std::filesystem::path& path,
                                                          FileSharing sharing,
                                                          OpenFailure* failure = nullptr);

} // namespace quendar
