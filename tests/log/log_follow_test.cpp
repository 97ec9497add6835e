// Following a log while it is written: only complete lines are taken, each exactly once and in
// order, whatever pieces the writer's bytes arrive in; a new session at the same path, a file
// cut short and a vanished file are told apart; and a look reads only what was added.

#include "fakes/fake_file_system.h"
#include "log/log_format.h"
#include "log/log_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace quendar {
namespace {

const std::string kMethod = "Messung Originalgeschwindigkeit";

std::string data(int second, float speed) {
    return logDataLine({2013, 5, 3, 9, 8, second}, {"1:87", kMethod, 500, 1800.0f, speed});
}
std::string session(int minute) {
    return logStartLine({2013, 5, 3, 9, minute, 0}) + logHeaderLine();
}

// Line, period and speed of each measurement, the parts a fault would change.
using Row = std::tuple<std::size_t, std::size_t, double>;
std::vector<Row> rows(const LogContents& log) {
    std::vector<Row> out;
    for (const LogMeasurement& m : log.measurements) {
        out.emplace_back(m.lineNumber, m.session, m.speedKmh);
    }
    return out;
}

// Counts the bytes the follower is given back, to show that a look reads only what was added.
class CountingFiles final : public FileSystem {
public:
    std::optional<std::string> readFile(const std::filesystem::path& path,
                                        std::size_t maxBytes) override {
        std::optional<std::string> bytes = fake.readFile(path, maxBytes);
        bytesRead += bytes ? bytes->size() : 0;
        return bytes;
    }
    std::optional<std::string> readFileFrom(const std::filesystem::path& path, std::uint64_t offset,
                                            std::size_t maxBytes) override {
        std::optional<std::string> bytes = fake.readFileFrom(path, offset, maxBytes);
        bytesRead += bytes ? bytes->size() : 0;
        return bytes;
    }
    std::unique_ptr<WritableFile> createFile(const std::filesystem::path& path, FileSharing sharing,
                                             OpenFailure* failure) override {
        return fake.createFile(path, sharing, failure);
    }
    std::unique_ptr<WritableFile> openFile(const std::filesystem::path& path, FileSharing sharing,
                                           OpenFailure* failure) override {
        return fake.openFile(path, sharing, failure);
    }
    bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return fake.replace(from, to);
    }
    bool remove(const std::filesystem::path& path) override { return fake.remove(path); }
    PathKind kind(const std::filesystem::path& path) override { return fake.kind(path); }
    std::optional<std::filesystem::perms> permissions(const std::filesystem::path& path) override {
        return fake.permissions(path);
    }
    bool setPermissions(const std::filesystem::path& path, std::filesystem::perms perms) override {
        return fake.setPermissions(path, perms);
    }
    std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& path) override {
        return fake.linkTarget(path);
    }

    test::FakeFileSystem fake;
    std::size_t bytesRead = 0;
};

// Whatever byte the writer has got to when the follower looks, the end result is the whole-file
// reading: no line lost, none twice, none cut in two, none read as another number.
TEST(LogFollower, EveryCutOfTheBytesEndsAsTheWholeFileReads) {
    const std::string whole = session(8) + data(1, 66.9f) + "kaputt\r\n" + data(2, 70.2f) +
                              logEndLine({2013, 5, 3, 9, 9, 0}) + session(10) + data(3, 12.5f);
    const LogContents expected = readLog(whole);
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        test::FakeFileSystem files;
        files.addFile("lok.log", whole.substr(0, cut));
        LogFollower follower(files, "lok.log");
        (void)follower.poll();
        files.addFile("lok.log", whole);
        (void)follower.poll();
        const LogContents& got = follower.contents();
        EXPECT_EQ(got.status, LogReadStatus::Ok);
        EXPECT_EQ(rows(got), rows(expected));
        EXPECT_EQ(got.skipped, expected.skipped);
        ASSERT_EQ(got.sessions.size(), expected.sessions.size());
        EXPECT_EQ(got.sessions[0].ended, true);
        EXPECT_EQ(got.lineCount, expected.lineCount);
    }
}

TEST(LogFollower, AHalfWrittenLineWaitsForItsLineEnd) {
    test::FakeFileSystem files;
    const std::string line = data(1, 66.9f);
    files.addFile("lok.log", session(8) + line.substr(0, 20));
    LogFollower follower(files, "lok.log");
    EXPECT_EQ(follower.poll(), LogFollowEvent::Grew);
    EXPECT_TRUE(follower.contents().measurements.empty());
    EXPECT_TRUE(follower.contents().skipped.empty());
    EXPECT_EQ(follower.poll(), LogFollowEvent::Unchanged);
    files.addFile("lok.log", session(8) + line.substr(0, line.size() - 1)); // CR, no LF yet
    EXPECT_EQ(follower.poll(), LogFollowEvent::Unchanged);
    files.addFile("lok.log", session(8) + line);
    EXPECT_EQ(follower.poll(), LogFollowEvent::Grew);
    EXPECT_EQ(rows(follower.contents()), (std::vector<Row>{{3, 0, 66.9}}));
    EXPECT_TRUE(follower.contents().skipped.empty());
}

TEST(LogFollower, AnEmptyFileIsNoLogYet) {
    test::FakeFileSystem files;
    files.addFile("lok.log", "");
    LogFollower follower(files, "lok.log");
    EXPECT_EQ(follower.poll(), LogFollowEvent::Unchanged);
    EXPECT_EQ(follower.contents().status, LogReadStatus::NotALog);
    files.addFile("lok.log", session(8));
    EXPECT_EQ(follower.poll(), LogFollowEvent::Grew);
    EXPECT_EQ(follower.contents().status, LogReadStatus::Ok);
}

// The main program starts a new file at the same path each time logging is switched on.
TEST(LogFollower, ANewSessionAtThePathIsReadFromItsStart) {
    struct Case {
        const char* name;
        std::string next;
    };
    const std::string old = session(8) + data(1, 66.9f) + data(2, 70.2f);
    const Case cases[] = {
        // Other first bytes, longer than what was read.
        {"other start", session(9) + data(3, 12.5f) + data(4, 13.5f) + data(5, 14.5f)},
        // The same first bytes (a new file in the same second), but shorter than what was read.
        {"cut short", session(8) + data(3, 12.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeFileSystem files;
        files.addFile("lok.log", old);
        LogFollower follower(files, "lok.log");
        ASSERT_EQ(follower.poll(), LogFollowEvent::Grew);
        ASSERT_EQ(follower.contents().measurements.size(), 2u);
        files.addFile("lok.log", c.next);
        EXPECT_EQ(follower.poll(), LogFollowEvent::Replaced);
        EXPECT_EQ(follower.contents().lineCount, readLog(files.bytes("lok.log")).lineCount);
        EXPECT_EQ(rows(follower.contents()), rows(readLog(files.bytes("lok.log"))));
    }
}

TEST(LogFollower, AVanishedFileKeepsWhatWasReadUntilANewOneComes) {
    test::FakeFileSystem files;
    files.addFile("lok.log", session(8) + data(1, 66.9f));
    LogFollower follower(files, "lok.log");
    ASSERT_EQ(follower.poll(), LogFollowEvent::Grew);
    ASSERT_TRUE(files.remove("lok.log"));
    EXPECT_EQ(follower.poll(), LogFollowEvent::Missing);
    EXPECT_EQ(rows(follower.contents()), (std::vector<Row>{{3, 0, 66.9}}));
    files.addFile("lok.log", session(9) + data(2, 70.2f));
    EXPECT_EQ(follower.poll(), LogFollowEvent::Replaced);
    EXPECT_EQ(rows(follower.contents()), (std::vector<Row>{{3, 0, 70.2}}));

    LogFollower never(files, "never.log");
    EXPECT_EQ(never.poll(), LogFollowEvent::Missing);
    EXPECT_EQ(never.contents().status, LogReadStatus::NotALog);
}

// An hour-long session costs a look no more than a minute-long one: the bytes read for one new
// line are that line and a small fixed check, however long the file already is.
TEST(LogFollower, ALookReadsOnlyWhatWasAdded) {
    CountingFiles files;
    std::string bytes = session(8);
    for (int i = 0; i < 3600; ++i) {
        bytes += data(i % 60, 50.0f);
    }
    files.fake.addFile("lok.log", bytes);
    LogFollower follower(files, "lok.log");
    ASSERT_EQ(follower.poll(), LogFollowEvent::Grew);
    EXPECT_EQ(files.bytesRead, bytes.size());
    const std::string line = data(7, 61.0f);
    files.fake.addFile("lok.log", bytes + line);
    files.bytesRead = 0;
    ASSERT_EQ(follower.poll(), LogFollowEvent::Grew);
    EXPECT_EQ(follower.contents().measurements.size(), 3601u);
    EXPECT_LE(files.bytesRead, line.size() + 64 + 1);
    files.bytesRead = 0;
    EXPECT_EQ(follower.poll(), LogFollowEvent::Unchanged);
    EXPECT_LE(files.bytesRead, std::size_t{64 + 1});
}

// A "line" that never ends (no log at all) is taken in bounded pieces, not held without end.
TEST(LogFollower, ALineWithoutEndDoesNotGrowWithoutBound) {
    test::FakeFileSystem files;
    files.addFile("lok.log", session(8) + std::string(200 * 1024, 'x'));
    LogFollower follower(files, "lok.log");
    EXPECT_EQ(follower.poll(), LogFollowEvent::Grew);
    EXPECT_EQ(follower.contents().skipped.size(), 1u);
}

} // namespace
} // namespace quendar
