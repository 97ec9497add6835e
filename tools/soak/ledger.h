#pragma once
// The soak run's ledger: what the device put on the line, what the program must make of each
// block that passes the check byte, and what it did make of them. Qt-free.

#include "sim_device.h"

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::soak {

/// Tallies of what went on the line, by kind.
struct LineTally {
    int good = 0;
    int dash = 0;
    int overflow = 0;
    int checksum = 0;
    int shortBlocks = 0;
    int garbage = 0;
    int noise = 0;
    int burst = 0;
    int status = 0;
    int dropped = 0; ///< events not delivered: line unplugged or run draining
};

/// Tallies of what the program did.
struct ProgramTally {
    long long ticks = 0;
    int waits = 0;
    int logged = 0;
    int tooFast = 0;
    int overflow = 0;
    int dash = 0;
    int bogus = 0; ///< records that were no block the device sent (junk that passed the check)
    int checksumReports = 0;
    int readErrorReports = 0;
    int timeouts = 0;
    int portClosedEnds = 0;
    int screenMismatches = 0;
    std::string firstScreenMismatch;
    int closedTicks = 0;       ///< ticks that found the port closed
    int closedTextMissing = 0; ///< of those, ticks whose info line did not say so
};

/// What a block that passes the check byte must produce.
enum class Outcome { Logged, TooFast, Overflow };

/// One block the program must still evaluate, with what it must make of it.
struct Expected {
    sim::Block block{};
    Outcome outcome = Outcome::Logged;
    float speedKmh = 0.0f;
};

/// Columns 3 to 7 of the log line a block must produce, worked out from the device's side: the
/// device's scale row, its own speed for the count, the count times the tick length.
[[nodiscard]] std::string expectedLogFields(const sim::Block& block, float speedKmh);

/// Expected results in the order the blocks went out, matched against the program's records.
class Ledger {
public:
    /// `expectedLog` takes columns 3 to 7 of every log line the program must write, one line
    /// each, as the matching record is evaluated. They go out rather than stay here, so that a
    /// long run's own bookkeeping does not look like a leak in the program.
    explicit Ledger(std::ostream& expectedLog) : m_expectedLog(expectedLog) {}

    /// Counts a whole block put on the line; one that passes the check byte is expected.
    /// False when too many blocks wait without being evaluated (the oldest is then forgotten).
    [[nodiscard]] bool sentBlock(const sim::Block& block);
    /// Counts a good block cut by pulling the plug: it is never evaluated.
    void cutBlock() { ++m_cuts; }
    /// Counts anything else put on the line, by the simulator's description of it.
    void sentOther(std::string_view description);
    /// Counts a message the device made but the line did not carry.
    void dropped() { ++m_sent.dropped; }

    /// Takes the program's evaluated record: the expected result it matches (the oldest one
    /// waiting), counted as that outcome; nullopt, counted as junk, when it matches none.
    [[nodiscard]] std::optional<Expected> evaluated(const sim::Block& record);

    /// The program's tallies; the driver adds what it sees on the screen and in ticks.
    [[nodiscard]] ProgramTally& program() { return m_program; }
    [[nodiscard]] const ProgramTally& program() const { return m_program; }
    [[nodiscard]] const LineTally& sent() const { return m_sent; }
    [[nodiscard]] int cuts() const { return m_cuts; }
    [[nodiscard]] int loggedExpected() const { return m_loggedExpected; }
    [[nodiscard]] int tooFastExpected() const { return m_tooFastExpected; }
    /// Blocks sent and expected but not evaluated yet.
    [[nodiscard]] int waiting() const { return static_cast<int>(m_queue.size()); }

private:
    std::ostream& m_expectedLog;
    std::deque<Expected> m_queue;
    int m_loggedExpected = 0;
    int m_tooFastExpected = 0;
    int m_cuts = 0;
    LineTally m_sent;
    ProgramTally m_program;
};

} // namespace quendar::soak
