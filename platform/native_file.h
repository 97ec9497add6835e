#pragma once
// The one operating-system-specific piece of the real file system: files opened for reading
// and writing, and the replacing rename. native_file_posix.cpp and native_file_windows.cpp each
// define these.

#include "platform/file_system.h"

#include <cstdint>

namespace quendar::native {

/// Creates the regular file at `path`, or empties an existing one once its sharing holds, for
/// writing; null when refused, with the reason in `failure` (never null). Never waits.
[[nodiscard]] std::unique_ptr<WritableFile> createFile(const std::filesystem::path& path,
                                                       FileSharing sharing, OpenFailure& failure);

/// Opens the existing regular file at `path` for writing without changing it; null when
/// refused, with the reason in `failure` (never null). Never waits.
[[nodiscard]] std::unique_ptr<WritableFile> openFile(const std::filesystem::path& path,
                                                     FileSharing sharing, OpenFailure& failure);

/// Up to `maxBytes` of the regular file at `path`, from byte `offset` on; empty when it does not
/// open for reading, is no regular file or cannot be read at that place. Never waits for a
/// writer.
[[nodiscard]] std::optional<std::string> readFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes, std::uint64_t offset = 0);

/// Hands the regular file at `path` to `sink` in pieces of at most 64 KiB, from its start to its
/// end or until `sink` returns false. Never waits for a writer.
[[nodiscard]] ChunkRead readChunks(const std::filesystem::path& path, const ChunkSink& sink);

/// Renames `from` to `to` in one step, replacing a file already at `to`; false when refused.
[[nodiscard]] bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace quendar::native
