#pragma once
// Helpers shared by the fuzz targets: a failing check that ends the run with a message, a reader
// that turns the fuzzer's bytes into decisions, a scratch folder outside the source tree, and the
// real file system without its disk syncs.

#include "platform/real_file_system.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

/// Ends the run (libFuzzer keeps the input as a crash) when `cond` is false.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace quendar::fuzz {

/// Hands out the fuzzer's bytes one decision at a time; 0 once they are used up.
class ByteReader {
public:
    /// `data` must outlive the reader.
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    /// The next byte, or 0 at the end.
    std::uint8_t next() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    /// True once every byte has been handed out.
    [[nodiscard]] bool done() const { return m_pos >= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

/// A folder of its own under the system's temporary folder, removed when the process exits.
/// Created on the first call.
inline std::filesystem::path scratchDir() {
    // A plain array: it is still there when the exit handler runs after static destructors.
    static char dir[4096] = {};
    if (dir[0] == '\0') {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) {
            base = "/tmp";
        }
        const std::string pattern = (base / "quendar-fuzz-XXXXXX").string();
        FUZZ_CHECK(pattern.size() < sizeof dir);
        pattern.copy(dir, pattern.size());
        if (mkdtemp(dir) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    return dir;
}

/// The real file system, except that a sync only hands the bytes to the operating system: a sync
/// to the disk costs milliseconds, which would slow every run a hundredfold and finds nothing.
class UnsyncedFileSystem final : public FileSystem {
public:
    std::optional<std::string> readFile(const std::filesystem::path& path,
                                        std::size_t maxBytes) override {
        return m_real.readFile(path, maxBytes);
    }
    std::unique_ptr<WritableFile> createFile(const std::filesystem::path& path, FileSharing sharing,
                                             OpenFailure* failure = nullptr) override {
        return wrap(m_real.createFile(path, sharing, failure));
    }
    std::unique_ptr<WritableFile> openFile(const std::filesystem::path& path, FileSharing sharing,
                                           OpenFailure* failure = nullptr) override {
        return wrap(m_real.openFile(path, sharing, failure));
    }
    bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return m_real.replace(from, to);
    }
    bool remove(const std::filesystem::path& path) override { return m_real.remove(path); }
    PathKind kind(const std::filesystem::path& path) override { return m_real.kind(path); }
    std::optional<std::filesystem::perms> permissions(const std::filesystem::path& path) override {
        return m_real.permissions(path);
    }
    bool setPermissions(const std::filesystem::path& path, std::filesystem::perms perms) override {
        return m_real.setPermissions(path, perms);
    }
    std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& path) override {
        return m_real.linkTarget(path);
    }

private:
    class File final : public WritableFile {
    public:
        explicit File(std::unique_ptr<WritableFile> real) : m_real(std::move(real)) {}
        bool write(std::string_view bytes) override { return m_real->write(bytes); }
        bool flush() override { return m_real->flush(); }
        bool sync() override { return m_real->flush(); }
        bool truncate() override { return m_real->truncate(); }
        bool close() override { return m_real->close(); }

    private:
        std::unique_ptr<WritableFile> m_real;
    };

    static std::unique_ptr<WritableFile> wrap(std::unique_ptr<WritableFile> file) {
        if (file == nullptr) {
            return nullptr;
        }
        return std::make_unique<File>(std::move(file));
    }

    RealFileSystem m_real;
};

} // namespace quendar::fuzz
