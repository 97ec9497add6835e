// Reading logs back: each form the file can take (the writer's own bytes, LF or CR line ends,
// UTF-8, several logging periods, a missing end line) and each kind of broken line, which is
// skipped with its line number and reason and never read as a different number; hostile files
// cost no more memory than the measurements they hold.

#include "core/text.h"
#include "fakes/fake_file_system.h"
#include "fakes/temp_dir.h"
#include "log/log_format.h"
#include "log/log_reader.h"
#include "platform/real_file_system.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace quendar {
namespace {

const std::string kMethodNem = "Messung mit \xDC"
                               "berh\xF6hung nach NEM 661";
const std::string kMethodPlain = "Messung Originalgeschwindigkeit";
const DateTime kOn{2013, 5, 3, 9, 7, 5};
const DateTime kAt{2013, 5, 3, 9, 7, 31};

std::string start() {
    return logStartLine(kOn);
}
std::string header() {
    return logHeaderLine();
}
std::string end() {
    return logEndLine(DateTime{2013, 5, 3, 9, 12, 40});
}
std::string data(float speed, std::string_view scale = "1:87") {
    return logDataLine(kAt, {std::string(scale), kMethodNem, 500, 1800.0f, speed});
}
std::string cr(std::string text) {
    std::string out;
    for (const char c : text) {
        if (c != '\n') {
            out += c;
        }
    }
    return out;
}
std::string lf(std::string text) {
    std::string out;
    for (const char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}
// A data line with `field` (0-based) replaced.
std::string dataWith(std::size_t field, std::string_view value) {
    std::vector<std::string> fields = {"03.05.2013", "09:07:31", "1:87", kMethodNem,
                                       "50,0",       "1800,0",   "66,9"};
    fields[field] = value;
    std::string line;
    for (const std::string& f : fields) {
        line += (line.empty() ? "" : "\t") + f;
    }
    return line + "\r\n";
}

struct FormCase {
    const char* name;
    std::string bytes;
    std::vector<double> speeds;
    std::vector<bool> periodsEnded;
    std::vector<SkippedLogLine> skipped;
    friend void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }
};

class LogForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(LogForms, ReadsEveryMeasurementAndEveryPeriod) {
    const FormCase& c = GetParam();
    const LogContents log = readLog(c.bytes);
    ASSERT_EQ(log.status, LogReadStatus::Ok);
    std::vector<double> speeds;
    for (const LogMeasurement& m : log.measurements) {
        speeds.push_back(m.speedKmh);
    }
    EXPECT_EQ(speeds, c.speeds);
    std::vector<bool> ended;
    for (const LogSession& s : log.sessions) {
        ended.push_back(s.ended);
    }
    EXPECT_EQ(ended, c.periodsEnded);
    EXPECT_EQ(log.skipped, c.skipped);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, LogForms,
    ::testing::Values(
        FormCase{"AsWritten",
                 start() + header() + data(66.9f) + data(0.0f) + end(),
                 {66.9, 0.0},
                 {true},
                 {}},
        FormCase{"LfLineEnds", lf(start() + header() + data(66.9f) + end()), {66.9}, {true}, {}},
        // Old Mac editors end lines with CR alone.
        FormCase{"CrLineEnds",
                 cr(start() + header() + data(66.9f) + data(12.5f) + end()),
                 {66.9, 12.5},
                 {true},
                 {}},
        FormCase{"TwoPeriods",
                 start() + header() + data(12.3f) + end() + start() + header() + data(45.6f) +
                     data(78.9f) + end(),
                 {12.3, 45.6, 78.9},
                 {true, true},
                 {}},
        FormCase{
            "NoEndLine", start() + header() + data(66.9f) + data(70.1f), {66.9, 70.1}, {false}, {}},
        FormCase{"EndedThenCutOff",
                 start() + header() + data(1.0f) + end() + start() + header() + data(2.0f),
                 {1.0, 2.0},
                 {true, false},
                 {}},
        // A power cut in the middle of a line: the rest of the number is gone, not shortened.
        FormCase{"CutInsideNumber",
                 start() + header() + data(66.9f) + "03.05.2013\t09:07:40\t1:87\t" + kMethodNem +
                     "\t50,0\t1800,0\t66,",
                 {66.9},
                 {false},
                 {{4, LogLineFault::BadNumber}}},
        FormCase{"CutInsideLine",
                 start() + header() + "03.05.2013\t09:0",
                 {},
                 {false},
                 {{3, LogLineFault::FieldCount}}},
        FormCase{"HeaderOnly", header() + data(5.5f), {5.5}, {false}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BrokenCase {
    const char* name;
    std::string line;
    LogLineFault fault;
    friend void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }
};

class BrokenLines : public ::testing::TestWithParam<BrokenCase> {};

// The broken line sits between two good ones: it is listed with its own line number, and
// neither neighbour is lost.
TEST_P(BrokenLines, AreSkippedWithLineNumberAndReason) {
    const BrokenCase& c = GetParam();
    const LogContents log =
        readLog(start() + header() + data(10.0f) + c.line + data(20.0f) + end());
    ASSERT_EQ(log.status, LogReadStatus::Ok);
    ASSERT_EQ(log.measurements.size(), 2u);
    EXPECT_EQ(log.measurements[0].lineNumber, 3u);
    EXPECT_EQ(log.measurements[1].lineNumber, 5u);
    EXPECT_EQ(log.skipped, (std::vector<SkippedLogLine>{{4, c.fault}}));
    EXPECT_FALSE(logLineFaultText(c.fault).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reader, BrokenLines,
    ::testing::Values(
        BrokenCase{"Empty", "\r\n", LogLineFault::EmptyLine},
        BrokenCase{"SixFields", "03.05.2013\t09:07:31\t1:87\tx\t50,0\t1800,0\r\n",
                   LogLineFault::FieldCount},
        BrokenCase{"EightFields", dataWith(6, "66,9\t1,0"), LogLineFault::FieldCount},
        BrokenCase{"NoSuchDay", dataWith(0, "29.02.2013"), LogLineFault::BadDate},
        BrokenCase{"MonthThirteen", dataWith(0, "01.13.2013"), LogLineFault::BadDate},
        BrokenCase{"IsoDate", dataWith(0, "2013-05-03"), LogLineFault::BadDate},
        BrokenCase{"Hour24", dataWith(1, "24:00:00"), LogLineFault::BadTime},
        BrokenCase{"ShortTime", dataWith(1, "9:07:31"), LogLineFault::BadTime},
        BrokenCase{"NoScale", dataWith(2, ""), LogLineFault::EmptyLabel},
        BrokenCase{"NoMethod", dataWith(3, ""), LogLineFault::EmptyLabel},
        BrokenCase{"DecimalPoint", dataWith(6, "66.9"), LogLineFault::BadNumber},
        BrokenCase{"TwoDecimals", dataWith(6, "66,95"), LogLineFault::BadNumber},
        BrokenCase{"NoDecimal", dataWith(4, "50"), LogLineFault::BadNumber},
        BrokenCase{"NoIntegerDigit", dataWith(5, ",5"), LogLineFault::BadNumber},
        BrokenCase{"LeadingZero", dataWith(4, "050,0"), LogLineFault::BadNumber},
        BrokenCase{"Negative", dataWith(6, "-1,0"), LogLineFault::BadNumber},
        BrokenCase{"Grouped", dataWith(5, "1.800,0"), LogLineFault::BadNumber},
        BrokenCase{"Blank", dataWith(6, " 66,9"), LogLineFault::BadNumber},
        BrokenCase{"Huge", dataWith(5, "12345678901,0"), LogLineFault::NumberTooLarge},
        BrokenCase{"NaN", dataWith(6, "NaN"), LogLineFault::NotFinite},
        BrokenCase{"Infinity", dataWith(6, "+Infinity"), LogLineFault::NotFinite},
        BrokenCase{"OtherHeader", "Datum\tZeit\tScale\r\n", LogLineFault::BadHeader},
        BrokenCase{"Prose", "Lok 12 neu geschmiert\r\n", LogLineFault::UnknownLine},
        BrokenCase{"StartWithoutStamp", std::string(kLogStartPrefix) + "gestern\r\n",
                   LogLineFault::BadStartLine},
        BrokenCase{"StartWithBadDate", std::string(kLogStartPrefix) + "31.04.2013  09:07:05\r\n",
                   LogLineFault::BadStartLine},
        BrokenCase{"StartWithTail", std::string(kLogStartPrefix) + "03.05.2013  09:07:05x\r\n",
                   LogLineFault::BadStartLine},
        BrokenCase{"EndWithoutStamp", std::string(kLogEndPrefix) + "\r\n",
                   LogLineFault::BadEndLine},
        BrokenCase{"EndWithBadTime", std::string(kLogEndPrefix) + "03.05.2013  25:00:00\r\n",
                   LogLineFault::BadEndLine},
        BrokenCase{"Tabs", std::string(kMaxLogLineBytes + 1, '\t') + "\r\n",
                   LogLineFault::TooLong}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogReader, GivesBackExactlyWhatTheWriterWrote) {
    const std::string bytes = start() + header() +
                              logDataLine(kAt, {"1:22,5", kMethodPlain, 5, 0.5f, 999.9f}) +
                              logDataLine(kAt, {"1:87", kMethodNem, 12345, 1800.0f, 66.9f}) + end();
    const LogContents log = readLog(bytes);
    ASSERT_EQ(log.status, LogReadStatus::Ok);
    ASSERT_EQ(log.measurements.size(), 2u);
    const LogMeasurement& a = log.measurements[0];
    EXPECT_EQ(a.stamp, kAt);
    EXPECT_EQ(a.scale, "1:22,5");
    EXPECT_EQ(a.method, kMethodPlain);
    EXPECT_EQ(a.distanceCm(), 0.5);
    EXPECT_EQ(a.timeMs, 0.5);
    EXPECT_EQ(a.speedKmh, 999.9);
    const LogMeasurement& b = log.measurements[1];
    EXPECT_EQ(b.method, kMethodNem);
    EXPECT_EQ(b.distanceCm(), 1234.5);
    EXPECT_EQ(b.timeMs, 1800.0);
    EXPECT_EQ(b.speedKmh, 66.9);
    ASSERT_EQ(log.sessions.size(), 1u);
    EXPECT_EQ(log.sessions[0].startLine, 1u);
    EXPECT_EQ(log.sessions[0].startStamp, "03.05.2013  09:07:05");
    EXPECT_EQ(log.sessions[0].endStamp, "03.05.2013  09:12:40");
    EXPECT_EQ(log.lineCount, 5u);
}

// The largest distance a line may carry holds more mm than 32 bits, and comes back exactly.
TEST(LogReader, TheLargestDistanceComesBackExactly) {
    const LogContents log = readLog(start() + header() + dataWith(4, "999999999,9") + end());
    ASSERT_EQ(log.measurements.size(), 1u);
    EXPECT_EQ(log.measurements[0].distanceMm, 9999999999);
    EXPECT_EQ(log.measurements[0].distanceCm(), 999999999.9);
}

TEST(LogReader, MeasurementsKnowTheirPeriod) {
    const LogContents log =
        readLog(start() + header() + data(1.0f) + end() + start() + header() + data(2.0f));
    ASSERT_EQ(log.measurements.size(), 2u);
    EXPECT_EQ(log.measurements[0].session, 0u);
    EXPECT_EQ(log.measurements[1].session, 1u);
    EXPECT_EQ(log.sessions[1].startLine, 5u);
}

// A bad start line opens no period: the data behind it stays in the period before.
TEST(LogReader, ABadStartLineOpensNoPeriod) {
    const LogContents log = readLog(start() + header() + data(1.0f) + std::string(kLogStartPrefix) +
                                    "x\r\n" + data(2.0f) + end());
    EXPECT_EQ(log.sessions.size(), 1u);
    ASSERT_EQ(log.measurements.size(), 2u);
    EXPECT_EQ(log.measurements[1].session, 0u);
}

// Pieces may split a line, and a CR LF, anywhere: read byte by byte the file gives the same.
TEST(LogReader, PiecesSplitLinesAnywhere) {
    for (const std::string& bytes :
         {start() + header() + data(66.9f) + "\r\n" + data(12.5f) + end(),
          cr(start() + header() + data(66.9f) + data(12.5f)), lf(start() + data(3.0f))}) {
        const LogContents whole = readLog(bytes);
        LogStreamReader reader;
        for (const char c : bytes) {
            reader.feed(std::string_view(&c, 1));
        }
        const LogContents pieces = reader.finish();
        EXPECT_EQ(pieces.lineCount, whole.lineCount);
        EXPECT_EQ(pieces.measurements.size(), whole.measurements.size());
        EXPECT_EQ(pieces.skipped, whole.skipped);
    }
}

// A file of broken lines lists its first few hundred and counts the rest.
TEST(LogReader, SkippedLinesAreListedUpToABoundAndCounted) {
    std::string bytes = start() + header();
    for (int i = 0; i < 5000; ++i) {
        bytes += "\r\n";
    }
    const LogContents log = readLog(bytes + data(7.0f));
    ASSERT_EQ(log.status, LogReadStatus::Ok);
    EXPECT_EQ(log.skipped.size(), kListedSkippedLines);
    EXPECT_EQ(log.skippedCount(), 5000u);
    EXPECT_EQ(log.skipped.back().lineNumber, 2 + kListedSkippedLines);
    ASSERT_EQ(log.measurements.size(), 1u);
    EXPECT_EQ(log.measurements[0].lineNumber, 5003u);
}

std::string utf8(std::string_view cp1252) {
    return cp1252ToUtf8(cp1252);
}

struct EncodingCase {
    const char* name;
    std::string bytes;
    LogEncoding encoding;
    friend void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

// An editor that saved the log again as UTF-8 changes nothing that is read: the header is a
// header and the method keeps its umlaut.
TEST_P(Encodings, ReadTheSameMeasurements) {
    const EncodingCase& c = GetParam();
    const LogContents log = readLog(c.bytes);
    ASSERT_EQ(log.status, LogReadStatus::Ok);
    EXPECT_TRUE(log.skipped.empty());
    ASSERT_EQ(log.measurements.size(), 1u);
    EXPECT_EQ(log.measurements[0].method, kMethodNem);
    EXPECT_EQ(log.encoding, c.encoding);
    EXPECT_FALSE(logEncodingText(c.encoding).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reader, Encodings,
    ::testing::Values(
        EncodingCase{"Windows1252", start() + header() + data(5.0f), LogEncoding::Windows1252},
        EncodingCase{"Utf8", utf8(start() + header() + data(5.0f)), LogEncoding::Utf8},
        EncodingCase{"Utf8Bom", "\xEF\xBB\xBF" + utf8(start() + header() + data(5.0f)),
                     LogEncoding::Utf8Bom}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// Hostile files under a small address-space limit in a child process: a 48 MB line of TABs and
// 16 MB of empty lines must be read within 32 MB more than the process already has.
TEST(LogReader, HostileFilesStayWithinASmallMemoryLimit) {
    const test::TempDir dir;
    const auto path = dir.path() / "hostile.log";
    {
        std::ofstream out(path, std::ios::binary);
        out << start() << header();
        const std::string tabs(std::size_t{1} << 20, '\t');
        for (int i = 0; i < 48; ++i) {
            out << tabs;
        }
        out << "\r\n";
        const std::string empty(std::size_t{1} << 20, '\n');
        for (int i = 0; i < 16; ++i) {
            out << empty;
        }
        out << data(9.0f);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        const auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{used + (rlim_t{32} << 20), used + (rlim_t{32} << 20)};
        setrlimit(RLIMIT_AS, &limit);
        try {
            RealFileSystem files;
            const LogContents log = readLogFile(files, path);
            const bool ok = log.status == LogReadStatus::Ok && log.measurements.size() == 1 &&
                            log.skippedCount() == (std::size_t{16} << 20) + 1 &&
                            log.skipped.front().fault == LogLineFault::TooLong;
            _exit(ok ? 0 : 1);
        } catch (...) {
            _exit(3);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST(LogReader, SomethingElseIsNotALog) {
    for (const std::string& bytes :
         {std::string(), std::string("\r\n\r\n"), std::string("a,b,c\r\n1,2,3\r\n"),
          std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
          // Data lines alone could be anything with TABs; without a start or header line they
          // are no log.
          data(66.9f) + data(70.0f)}) {
        const LogContents log = readLog(bytes);
        EXPECT_EQ(log.status, LogReadStatus::NotALog);
        EXPECT_TRUE(log.measurements.empty());
        EXPECT_TRUE(log.skipped.empty());
    }
}

TEST(LogReader, FilesOnDisk) {
    RealFileSystem files;
    const test::TempDir dir;
    const auto path = dir.path() / "lok.log";
    {
        std::ofstream out(path, std::ios::binary);
        out << start() << header() << data(66.9f);
    }
    const LogContents log = readLogFile(files, path);
    ASSERT_EQ(log.status, LogReadStatus::Ok);
    ASSERT_EQ(log.measurements.size(), 1u);
    EXPECT_EQ(readLogFile(files, dir.path() / "missing.log").status, LogReadStatus::Unreadable);
    EXPECT_EQ(readLogFile(files, dir.path()).status, LogReadStatus::Unreadable);
#ifndef _WIN32
    // A device never ends and a pipe may never be written: neither is read.
    EXPECT_EQ(readLogFile(files, "/dev/zero").status, LogReadStatus::Unreadable);
    const auto fifo = dir.path() / "fifo.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readLogFile(files, fifo).status, LogReadStatus::Unreadable);
#endif
    // Cancelling stops reading.
    EXPECT_EQ(readLogFile(files, path, [](std::uint64_t) { return false; }).status,
              LogReadStatus::Cancelled);
}

TEST(LogReader, ReadsThroughTheFileSystemItIsGiven) {
    test::FakeFileSystem files;
    files.addFile("lok.log", start() + header() + data(66.9f));
    files.addFile("refused.log", start() + header() + data(66.9f));
    files.refuse(test::FsStep::Read, "refused.log");
    const LogContents log = readLogFile(files, "lok.log");
    ASSERT_EQ(log.status, LogReadStatus::Ok);
    ASSERT_EQ(log.measurements.size(), 1u);
    EXPECT_EQ(log.measurements[0].speedKmh, 66.9);
    EXPECT_EQ(readLogFile(files, "refused.log").status, LogReadStatus::Unreadable);
    EXPECT_EQ(readLogFile(files, "missing.log").status, LogReadStatus::Unreadable);
}

// The committed log, whose bytes the writer is also held to: the reader must know it whatever
// the writer's constants say, so a changed start or end prefix fails here.
TEST(LogReader, ReadsTheCommittedLog) {
    RealFileSystem files;
    const LogContents log = readLogFile(files, QUENDAR_COMMITTED_LOG);
    ASSERT_EQ(log.status, LogReadStatus::Ok);
    EXPECT_EQ(log.lineCount, 6u);
    EXPECT_TRUE(log.skipped.empty());
    ASSERT_EQ(log.sessions.size(), 1u);
    EXPECT_EQ(log.sessions[0].startLine, 1u);
    EXPECT_EQ(log.sessions[0].startStamp, "03.05.2013  09:07:05");
    EXPECT_TRUE(log.sessions[0].ended);
    EXPECT_EQ(log.sessions[0].endStamp, "01.01.2014  00:00:00");

    struct Row {
        std::size_t line;
        DateTime stamp;
        const char* scale;
        std::string method;
        double distanceCm, timeMs, speedKmh;
    };
    const Row rows[] = {
        {3, {2013, 5, 3, 9, 7, 31}, "1:87", kMethodNem, 50.0, 1800.0, 66.9},
        {4, {2013, 5, 3, 9, 8, 2}, "1:22,5", kMethodPlain, 0.5, 0.5, 0.0},
        {5, {2013, 12, 31, 23, 59, 59}, "1:160", kMethodPlain, 123.4, 12345.6, 999.9},
    };
    ASSERT_EQ(log.measurements.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const LogMeasurement& m = log.measurements[i];
        SCOPED_TRACE(rows[i].line);
        EXPECT_EQ(m.lineNumber, rows[i].line);
        EXPECT_EQ(m.session, 0u);
        EXPECT_EQ(m.stamp, rows[i].stamp);
        EXPECT_EQ(m.scale, rows[i].scale);
        EXPECT_EQ(m.method, rows[i].method);
        EXPECT_EQ(m.distanceCm(), rows[i].distanceCm);
        EXPECT_EQ(m.timeMs, rows[i].timeMs);
        EXPECT_EQ(m.speedKmh, rows[i].speedKmh);
        EXPECT_TRUE(m.valid());
    }
}

} // namespace
} // namespace quendar
