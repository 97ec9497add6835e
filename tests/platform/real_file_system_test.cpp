// The real file system on the machine: what the Windows build has to get right in its own file
// (share modes, the replacing rename, syncing, UTF-16 names), run natively and under Wine; a
// second writer refused before it cuts anything; pipes and devices that are no files.

#include "device/port_config.h"
#include "fakes/fake_file_system.h"
#include "fakes/temp_dir.h"
#include "platform/real_file_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quendar {
namespace {

namespace fs = std::filesystem;

fs::path fromUtf8(const std::string& utf8) {
    return {std::u8string(utf8.begin(), utf8.end())};
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "Jürgen", "Meßfahrt" and "Měření": the last is outside the Windows-1252 code page, so a narrow
// file call on Windows would turn it into question marks.
const std::string kNames[] = {"J\xC3\xBCrgen",
                              "Me\xC3\x9F"
                              "fahrt",
                              "M\xC4\x9B\xC5\x99"
                              "en\xC3\xAD"};

TEST(RealFileSystemTest, NonAsciiFolderAndFileNamesReachTheDisk) {
    const test::TempDir dir;
    RealFileSystem files;
    for (const std::string& name : kNames) {
        const fs::path folder = dir.path() / fromUtf8(name);
        fs::create_directories(folder);
        const fs::path file = folder / fromUtf8(name + ".log");
        {
            auto written = files.createFile(file, FileSharing::DenyOthersWrite);
            ASSERT_NE(written, nullptr) << name;
            EXPECT_TRUE(written->write("bytes\r\n") && written->flush() && written->sync());
            EXPECT_TRUE(written->close());
        }
        EXPECT_EQ(files.kind(file), PathKind::File) << name;
        EXPECT_EQ(files.readFile(file, 100), std::optional<std::string>("bytes\r\n")) << name;

        // The names as the folder lists them, compared as UTF-8.
        ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        const std::u8string listed = fs::directory_iterator(folder)->path().filename().u8string();
        EXPECT_EQ(std::string(listed.begin(), listed.end()), name + ".log");

        // cnf.dat in such a folder: written through the temporary file and the replacing rename.
        const fs::path config = folder / "cnf.dat";
        EXPECT_TRUE(writePortConfig(files, config, PortConfig{12, 0}));
        EXPECT_TRUE(writePortConfig(files, config, PortConfig{3, 7}));
        EXPECT_EQ(contents(config), "3\r\n7\r\n") << name;
        EXPECT_FALSE(fs::exists(folder / "cnf.dat.tmp"));
#ifdef _WIN32
        // Seen through the wide Win32 call, independently of the C++ library.
        const std::wstring wide = file.wstring();
        EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << name;
#endif
    }
}

TEST(RealFileSystemTest, ReplaceTakesTheNewBytesAndLeavesNoSource) {
    const test::TempDir dir;
    RealFileSystem files;
    const fs::path from = dir.path() / "new.tmp";
    const fs::path to = dir.path() / "cnf.dat";
    std::ofstream(to, std::ios::binary) << "old contents, longer than the new ones\r\n";
    std::ofstream(from, std::ios::binary) << "5\r\n0\r\n";
    EXPECT_TRUE(files.replace(from, to));
    EXPECT_EQ(contents(to), "5\r\n0\r\n");
    EXPECT_FALSE(fs::exists(from));
    EXPECT_FALSE(files.replace(from, to)); // nothing left to rename
    EXPECT_EQ(contents(to), "5\r\n0\r\n");
}

TEST(RealFileSystemTest, SyncAndTruncateOnARealFile) {
    const test::TempDir dir;
    RealFileSystem files;
    const fs::path path = dir.path() / "synced.log";
    auto file = files.createFile(path, FileSharing::DenyOthersWrite);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->write("first line\r\n"));
    EXPECT_TRUE(file->flush());
    EXPECT_TRUE(file->sync());
    EXPECT_EQ(contents(path), "first line\r\n"); // there while the file is still open
    EXPECT_TRUE(file->truncate());
    ASSERT_TRUE(file->write("ab"));
    EXPECT_TRUE(file->sync());
    EXPECT_TRUE(file->close());
    EXPECT_EQ(contents(path), "ab");
}

// Two openings of one log (two copies of the program): the second is refused before it cuts
// the file, whichever way it tries, while readers still read.
TEST(RealFileSystemTest, ASecondWriterIsRefusedBeforeItCutsAnything) {
    const test::TempDir dir;
    RealFileSystem files;
    const fs::path path = dir.path() / "same.log";
    auto first = files.createFile(path, FileSharing::DenyOthersWrite);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->write("first\r\n") && first->flush());

    OpenFailure why = OpenFailure::None;
    EXPECT_EQ(files.createFile(path, FileSharing::DenyOthersWrite, &why), nullptr);
    EXPECT_EQ(why, OpenFailure::HeldByOtherWriter);
    why = OpenFailure::None;
    EXPECT_EQ(createOrEmpty(files, path, FileSharing::DenyOthersWrite, &why), nullptr);
    EXPECT_EQ(why, OpenFailure::HeldByOtherWriter);
    why = OpenFailure::None;
    EXPECT_EQ(files.openFile(path, FileSharing::DenyOthersWrite, &why), nullptr);
    EXPECT_EQ(why, OpenFailure::HeldByOtherWriter);
    EXPECT_EQ(contents(path), "first\r\n");
    EXPECT_EQ(files.readFile(path, 100), std::optional<std::string>("first\r\n"));

    ASSERT_TRUE(first->write("more\r\n") && first->close());
    EXPECT_EQ(contents(path), "first\r\nmore\r\n");
    auto next = files.createFile(path, FileSharing::DenyOthersWrite, &why);
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(why, OpenFailure::None);
    EXPECT_EQ(contents(path), "");
}

// Another copy of the program writing its settings right now holds the temporary file: this one
// leaves both files to it.
TEST(RealFileSystemTest, SettingsBeingWrittenElsewhereAreLeftAlone) {
    const test::TempDir dir;
    RealFileSystem files;
    const fs::path config = dir.path() / "cnf.dat";
    ASSERT_TRUE(writePortConfig(files, config, PortConfig{3, 7}));
    fs::path temporary = config;
    temporary += ".tmp";
    auto other = files.createFile(temporary, FileSharing::DenyOthersWrite);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->write("9\r\n"));
    EXPECT_FALSE(writePortConfig(files, config, PortConfig{4, 7}));
    EXPECT_EQ(contents(config), "3\r\n7\r\n");
    EXPECT_EQ(contents(temporary), "9\r\n");
    ASSERT_TRUE(other->close());
    EXPECT_TRUE(writePortConfig(files, config, PortConfig{4, 7}));
    EXPECT_EQ(contents(config), "4\r\n7\r\n");
}

TEST(RealFileSystemTest, ReadingIsBounded) {
    const test::TempDir dir;
    RealFileSystem files;
    const fs::path path = dir.path() / "big";
    std::ofstream(path, std::ios::binary) << std::string(100000, 'x');
    EXPECT_EQ(files.readFile(path, 10), std::optional<std::string>(std::string(10, 'x')));
    EXPECT_EQ(files.readFile(path, 1000000)->size(), 100000U);
}

// A growing log is read on from where the last look stopped; the fake's way of reading the
// front as well must give the same bytes.
TEST(RealFileSystemTest, ReadingFromAnOffset) {
    const test::TempDir dir;
    RealFileSystem files;
    test::FakeFileSystem fake;
    const fs::path path = dir.path() / "log";
    std::string bytes;
    for (int i = 0; i < 5000; ++i) {
        bytes += std::to_string(i) + "\r\n";
    }
    std::ofstream(path, std::ios::binary) << bytes;
    fake.addFile(path, bytes);
    struct Case {
        std::uint64_t offset;
        std::size_t max;
        std::string want;
    };
    const Case cases[] = {
        {0, 7, bytes.substr(0, 7)},
        {4096, 10, bytes.substr(4096, 10)},
        {bytes.size() - 3, 100, bytes.substr(bytes.size() - 3)},
        {bytes.size(), 100, ""},
        {bytes.size() + 5000, 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(files.readFileFrom(path, c.offset, c.max), std::optional<std::string>(c.want));
        EXPECT_EQ(fake.readFileFrom(path, c.offset, c.max), std::optional<std::string>(c.want));
    }
    EXPECT_EQ(files.readFileFrom(dir.path() / "missing", 0, 10), std::nullopt);
    EXPECT_EQ(files.readFileFrom(dir.path(), 0, 10), std::nullopt);
}

#ifndef _WIN32
// The lock holds between processes too, as between two copies of the program.
TEST(RealFileSystemTest, AnotherProcessCannotTakeAHeldLog) {
    const test::TempDir dir;
    RealFileSystem files;
    const fs::path path = dir.path() / "same.log";
    auto first = files.createFile(path, FileSharing::DenyOthersWrite);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->write("first\r\n"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RealFileSystem own;
        OpenFailure why = OpenFailure::None;
        const bool refused = own.createFile(path, FileSharing::DenyOthersWrite, &why) == nullptr;
        ::_exit(refused && why == OpenFailure::HeldByOtherWriter ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(contents(path), "first\r\n");
}

// A pipe or a device under a file's name neither blocks nor feeds the program without end: it is
// refused at once. A link to a regular file is one.
TEST(RealFileSystemTest, PipesAndDevicesAreNoFiles) {
    const test::TempDir dir;
    RealFileSystem files;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir.path() / "zero";
    fs::create_symlink("/dev/zero", zero);
    const fs::path regular = dir.path() / "regular";
    std::ofstream(regular, std::ios::binary) << "5\r\n0\r\n";
    const fs::path link = dir.path() / "link";
    fs::create_symlink(regular, link);

    for (const fs::path& path : {fifo, zero}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(files.readFile(path, 1 << 20), std::nullopt);
        OpenFailure why = OpenFailure::None;
        EXPECT_EQ(files.createFile(path, FileSharing::DenyOthersWrite, &why), nullptr);
        EXPECT_EQ(why, OpenFailure::NotAFile);
        EXPECT_EQ(files.openFile(path, FileSharing::Shared, &why), nullptr);
        EXPECT_EQ(why, OpenFailure::NotAFile);
        EXPECT_EQ(readPortConfig(files, path), std::nullopt);
    }
    // Only the pipe in the test's own folder is offered the settings: had the check a fault,
    // a link to a real device would lead the rename over the device itself.
    EXPECT_FALSE(writePortConfig(files, fifo, PortConfig{2, 0}));
    // A pipe with a reader would take the bytes: refused all the same.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OpenFailure why = OpenFailure::None;
    EXPECT_EQ(files.createFile(fifo, FileSharing::DenyOthersWrite, &why), nullptr);
    EXPECT_EQ(why, OpenFailure::NotAFile);
    ::close(reader);
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

    EXPECT_EQ(files.readFile(link, 100), std::optional<std::string>("5\r\n0\r\n"));
    EXPECT_TRUE(writePortConfig(files, link, PortConfig{6, 0}));
    EXPECT_EQ(contents(regular), "6\r\n0\r\n");
    EXPECT_TRUE(fs::is_symlink(link));
}
#endif

#ifdef _WIN32
HANDLE openRaw(const fs::path& path, DWORD access) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// While the program logs, another program may read the file but not write it.
TEST(RealFileSystemTest, ALogFileRefusesASecondWriterButNotAReader) {
    const test::TempDir dir;
    RealFileSystem files;
    const fs::path path = dir.path() / "messung.log";
    auto log = files.createFile(path, FileSharing::DenyOthersWrite);
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(log->write("line\r\n") && log->flush());

    const HANDLE writer = openRaw(path, GENERIC_WRITE);
    const DWORD writerError = GetLastError();
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(writerError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) {
        CloseHandle(writer);
    }
    OpenFailure why = OpenFailure::None;
    EXPECT_EQ(files.openFile(path, FileSharing::Shared, &why), nullptr); // nor through this seam
    EXPECT_EQ(why, OpenFailure::HeldByOtherWriter);

    const HANDLE reader = openRaw(path, GENERIC_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "line\r\n");
    CloseHandle(reader);
    EXPECT_EQ(contents(path), "line\r\n"); // and so can the C++ library's reader

    // Closed, the file is anybody's again.
    EXPECT_TRUE(log->close());
    const HANDLE later = openRaw(path, GENERIC_WRITE);
    EXPECT_NE(later, INVALID_HANDLE_VALUE);
    CloseHandle(later);
}

// "cnf.dat" is rewritten while another program keeps reading it now and then: every read finds
// one whole version, never a missing, empty or half-written file. (A reader's open blocks the
// rename on Windows for as long as it lasts.)
TEST(RealFileSystemTest, ReadersNeverSeeAHalfWrittenSettingsFile) {
    const test::TempDir dir;
    RealFileSystem files;
    const fs::path config = dir.path() / "cnf.dat";
    const PortConfig versions[] = {{3, 0}, {1234567, -7654321}};
    const std::string texts[] = {portConfigText(versions[0]), portConfigText(versions[1])};
    ASSERT_TRUE(writePortConfig(files, config, versions[0]));

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::string seenTorn;
    std::thread reader([&] {
        while (writing) {
            const HANDLE handle = openRaw(config, GENERIC_READ);
            if (handle == INVALID_HANDLE_VALUE) {
                if (GetLastError() != ERROR_SHARING_VIOLATION &&
                    GetLastError() != ERROR_ACCESS_DENIED) {
                    ++torn; // gone for a moment: a program starting now would recreate it
                    seenTorn = "open error " + std::to_string(GetLastError());
                }
                continue;
            }
            char buffer[64];
            DWORD read = 0;
            const bool ok = ReadFile(handle, buffer, sizeof buffer, &read, nullptr);
            CloseHandle(handle);
            Sleep(1);
            const std::string text(buffer, ok ? read : 0);
            ++reads;
            if (text != texts[0] && text != texts[1]) {
                ++torn;
                seenTorn = text;
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(writePortConfig(files, config, versions[(i + 1) % 2]));
    }
    writing = false;
    reader.join();
    EXPECT_EQ(torn.load(), 0) << "last torn read: \"" << seenTorn << "\"";
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(contents(config), texts[0]); // the last of 200 writes
}
#endif

} // namespace
} // namespace quendar
