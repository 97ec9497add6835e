// The soak run's Qt-free parts: its command line, the ledger of expected results and the log
// check.

#include "fakes/temp_dir.h"
#include "ledger.h"
#include "log/log_format.h"
#include "log_check.h"
#include "platform/real_file_system.h"
#include "sim_options.h"
#include "soak_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quendar::soak {
namespace {

using Args = std::vector<std::string>;

TEST(SoakOptions, DefaultsPlayEveryFaultAtTheFastestPace) {
    const ParsedSoakOptions parsed = parseSoakOptions({});
    ASSERT_EQ(parsed.error, "");
    const SoakOptions& o = parsed.options;
    EXPECT_EQ(o.seconds, 60);
    EXPECT_EQ(o.tickMs, 10);
    EXPECT_LT(o.sigtermAfter, 0.0);
    EXPECT_LT(o.unplugAfter, 0.0);
    EXPECT_LT(o.stallAfter, 0.0);
    EXPECT_FALSE(o.seedGiven);
    EXPECT_TRUE(o.sim.fastest);
    EXPECT_EQ(o.sim.scale, -1);
    EXPECT_EQ(o.sim.method, -1);
    EXPECT_EQ(o.sim.count, 0);
    EXPECT_DOUBLE_EQ(o.sim.randomMinKmh, 10.0);
    EXPECT_DOUBLE_EQ(o.sim.randomMaxKmh, 1100.0);
    for (int f = 0; f < sim::kFaultCount; ++f) {
        EXPECT_GT(o.sim.faults[static_cast<std::size_t>(f)].probability, 0.0)
            << sim::faultName(static_cast<sim::Fault>(f));
    }
}

TEST(SoakOptions, ReadsItsOwnAndPassesTheRestToTheSimulator) {
    const ParsedSoakOptions parsed = parseSoakOptions(
        {"--seconds", "20", "--tick-ms=100", "--unplug-after", "3", "--sigterm-after=5.5",
         "--stall-after", "0", "--keep", "--verbose", "--seed", "18446744073709551615",
         "--fault-checksum", "0.5", "--scale=7", "--count", "9"});
    ASSERT_EQ(parsed.error, "");
    const SoakOptions& o = parsed.options;
    EXPECT_EQ(o.seconds, 20);
    EXPECT_EQ(o.tickMs, 100);
    EXPECT_DOUBLE_EQ(o.unplugAfter, 3.0);
    EXPECT_DOUBLE_EQ(o.sigtermAfter, 5.5);
    EXPECT_DOUBLE_EQ(o.stallAfter, 0.0);
    EXPECT_TRUE(o.keep);
    EXPECT_TRUE(o.verbose);
    EXPECT_TRUE(o.seedGiven);
    EXPECT_EQ(o.seed, 18446744073709551615ull);
    // Simulator options refine the soak's defaults; the run is endless whatever --count says.
    EXPECT_DOUBLE_EQ(o.sim.faults[static_cast<std::size_t>(sim::Fault::Checksum)].probability, 0.5);
    EXPECT_GT(o.sim.faults[static_cast<std::size_t>(sim::Fault::Noise)].probability, 0.0);
    EXPECT_EQ(o.sim.scale, 7);
    EXPECT_EQ(o.sim.count, 0);
    EXPECT_TRUE(o.sim.fastest);
}

TEST(SoakOptions, GivenSpeedsReplaceTheWideRandomRange) {
    const SoakOptions speeds = parseSoakOptions({"--speeds=80,120"}).options;
    EXPECT_EQ(speeds.sim.speedsKmh, (std::vector<double>{80.0, 120.0}));
    const SoakOptions plainRandom = parseSoakOptions({"--random"}).options;
    const sim::SimOptions simDefaults;
    EXPECT_DOUBLE_EQ(plainRandom.sim.randomMaxKmh, simDefaults.randomMaxKmh);
}

TEST(SoakOptions, HelpWinsAndBadInputIsRefused) {
    EXPECT_TRUE(parseSoakOptions({"--seconds", "5", "--help"}).options.help);
    EXPECT_TRUE(parseSoakOptions({"-h"}).options.help);
    const Args bad[] = {
        {"--seconds", "0"},       {"--seconds", "ten"},
        {"--seconds", "5s"},      {"--seconds"},
        {"--tick-ms", "101"},     {"--tick-ms", "-1"},
        {"--unplug-after", "-1"}, {"--sigterm-after", "x"},
        {"--stall-after="},       {"--keep=1"},
        {"--seed", "-3"},         {"--fault-noise", "2"},
        {"--no-such-option"},     {"--speeds", "1", "--random"},
    };
    for (const Args& args : bad) {
        EXPECT_NE(parseSoakOptions(args).error, "") << args[0];
    }
}

// A block the device would send, with its check byte.
sim::Block block(int count, std::uint8_t dash = 0, std::uint8_t overflow = 0) {
    sim::Block b{2,
                 5,
                 0,
                 5,
                 0,
                 0,
                 static_cast<std::uint8_t>(count & 0xFF),
                 static_cast<std::uint8_t>(count >> 8),
                 0,
                 overflow,
                 0,
                 0,
                 0,
                 dash,
                 0};
    b[kRecordCheck] = recordCheckByte(b);
    return b;
}

TEST(Ledger, MatchesRecordsInTheOrderTheBlocksWentOut) {
    std::ostringstream expectedLog;
    Ledger ledger(expectedLog);
    const sim::Block first = block(20000);
    const sim::Block second = block(30000, 1);
    sim::Block wrongCheck = block(25000);
    wrongCheck[14] ^= 0xFF;
    EXPECT_TRUE(ledger.sentBlock(first));
    EXPECT_TRUE(ledger.sentBlock(wrongCheck));
    EXPECT_TRUE(ledger.sentBlock(second));
    ledger.sentOther("noise 3 bytes");
    EXPECT_EQ(ledger.sent().good, 1);
    EXPECT_EQ(ledger.sent().dash, 1);
    EXPECT_EQ(ledger.sent().checksum, 1);
    EXPECT_EQ(ledger.sent().noise, 1);
    EXPECT_EQ(ledger.waiting(), 2);

    // Out of order: the second block is not the one expected next, so it counts as junk.
    EXPECT_FALSE(ledger.evaluated(second).has_value());
    EXPECT_EQ(ledger.program().bogus, 1);
    ASSERT_TRUE(ledger.evaluated(first).has_value());
    ASSERT_TRUE(ledger.evaluated(second).has_value());
    EXPECT_EQ(ledger.program().logged, 2);
    EXPECT_EQ(ledger.program().dash, 1);
    EXPECT_EQ(ledger.waiting(), 0);
    const std::string lines = expectedLog.str();
    EXPECT_EQ(lines, expectedLogFields(first, sim::speedForCount(5, 0, 500, 20000)) + "\n" +
                         expectedLogFields(second, sim::speedForCount(5, 0, 500, 30000)) + "\n");
    EXPECT_TRUE(lines.starts_with(std::string(sim::scaleTable()[5].label) + "\t"));
}

TEST(Ledger, OverflowIsExpectedButNeverLogged) {
    std::ostringstream expectedLog;
    Ledger ledger(expectedLog);
    const sim::Block overflow = block(20000, 0, 1);
    EXPECT_TRUE(ledger.sentBlock(overflow));
    const auto e = ledger.evaluated(overflow);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->outcome, Outcome::Overflow);
    EXPECT_EQ(ledger.program().overflow, 1);
    EXPECT_EQ(expectedLog.str(), "");
}

// The log checker is what tells a lost or altered measurement from a good run, so each way a log
// can go wrong must be named, and a good log must pass.
TEST(LogCheck, FindsEachWayTheLogCanBeWrong) {
    const std::string start = "Tavrilo Start der Messwert-Speicherung: 12.12.2026  17:00:00\r\n";
    const std::string header = logHeaderLine();
    const std::string end = "Tavrilo Ende der Messwert-Speicherung:  12.12.2026  17:05:00\r\n";
    const std::string a = "H0 1:87\tnormal\t50,0\t1996,5\t21,8";
    const std::string b = "H0 1:87\tnormal\t50,0\t998,3\t43,6";
    const auto data = [](const std::string& fields) {
        return "12.12.2026\t17:01:02\t" + fields + "\r\n";
    };
    struct Case {
        const char* what;
        std::string log;
        int dataLines;
        int matching;
        std::string problem;
    };
    const Case cases[] = {
        {"good", start + header + data(a) + data(b) + end, 2, 2, ""},
        {"no end line", start + header + data(a) + data(b), 0, 0, "no end line"},
        {"no CR LF at the end", start + header + data(a) + data(b) + end.substr(0, end.size() - 2),
         0, 0, "last line does not end with CR LF"},
        {"no start line", header + data(a) + data(b) + end, 0, 0, "no start line"},
        {"a line lost", start + header + data(b) + end, 1, 0,
         "line 3 is \"" + b + "\", expected \"" + a + "\""},
        {"the last line lost", start + header + data(a) + end, 1, 1,
         "fewer data lines than expected"},
        {"a line twice", start + header + data(a) + data(b) + data(b) + end, 3, 2,
         "more data lines than expected, from line 5"},
        {"no time column", start + header + "12.12.2026\t" + a + "\r\n" + data(b) + end, 2, 0,
         "malformed data line 3"},
    };
    test::TempDir dir;
    RealFileSystem files;
    for (const Case& c : cases) {
        const auto path = dir.path() / "soak.log";
        std::ofstream(path, std::ios::binary) << c.log;
        std::istringstream expected(a + "\n" + b + "\n");
        const LogCheck check = checkLog(files, path, expected);
        EXPECT_EQ(check.dataLines, c.dataLines) << c.what;
        EXPECT_EQ(check.matching, c.matching) << c.what;
        EXPECT_EQ(check.problem, c.problem) << c.what;
    }
    std::istringstream none;
    EXPECT_EQ(checkLog(files, dir.path() / "missing.log", none).problem, "log file cannot be read");
}

} // namespace
} // namespace quendar::soak
