#include "ledger.h"

#include "core/evaluation.h"
#include "core/format.h"

namespace quendar::soak {
namespace {

// Blocks in flight at once are one or two; this many means the program stopped evaluating.
constexpr std::size_t kMostWaiting = 64;

} // namespace

std::string expectedLogFields(const sim::Block& block, float speedKmh) {
    const auto distanceCm = static_cast<float>(recordDistanceMm(block) / 10.0);
    const auto timeMs = static_cast<float>(recordTimeCount(block) * static_cast<double>(kTickMs));
    return std::string(sim::scaleTable()[block[kRecordScale]].label) + "\t" +
           std::string(kMethodTable[block[kRecordMethod] != 0 ? 1 : 0]) + "\t" +
           formatFixed(distanceCm, 1, kDecimalComma) + "\t" +
           formatFixed(timeMs, 1, kDecimalComma) + "\t" + formatFixed(speedKmh, 1, kDecimalComma);
}

bool Ledger::sentBlock(const sim::Block& block) {
    const bool checkOk = recordCheckByte(block) == block[kRecordCheck];
    const bool overflow = block[kRecordTimeOverflow] != 0;
    const bool dash = block[kRecordDashes] != 0;
    // Each block counts once, as the program must take it: a wrong check byte before the
    // overflow flag before the dash flag.
    if (!checkOk) {
        ++m_sent.checksum;
        return true;
    }
    if (overflow) {
        ++m_sent.overflow;
    } else if (dash) {
        ++m_sent.dash;
    } else {
        ++m_sent.good;
    }
    Expected e;
    e.block = block;
    if (overflow) {
        e.outcome = Outcome::Overflow;
    } else {
        e.speedKmh = sim::speedForCount(block[kRecordScale], block[kRecordMethod],
                                        recordDistanceMm(block), recordTimeCount(block));
        e.outcome = e.speedKmh >= 1000.0f ? Outcome::TooFast : Outcome::Logged;
    }
    if (e.outcome == Outcome::Logged) {
        ++m_loggedExpected;
    } else if (e.outcome == Outcome::TooFast) {
        ++m_tooFastExpected;
    }
    m_queue.push_back(e);
    if (m_queue.size() > kMostWaiting) {
        m_queue.pop_front();
        return false;
    }
    return true;
}

void Ledger::sentOther(std::string_view description) {
    if (description.starts_with("short block ")) {
        ++m_sent.shortBlocks;
    } else if (description.starts_with("garbage ")) {
        ++m_sent.garbage;
    } else if (description.starts_with("noise ")) {
        ++m_sent.noise;
    } else if (description.starts_with("burst ")) {
        ++m_sent.burst;
    } else {
        ++m_sent.status;
    }
}

std::optional<Expected> Ledger::evaluated(const sim::Block& record) {
    if (m_queue.empty() || m_queue.front().block != record) {
        ++m_program.bogus;
        return std::nullopt;
    }
    const Expected e = m_queue.front();
    m_queue.pop_front();
    switch (e.outcome) {
    case Outcome::Logged:
        ++m_program.logged;
        m_expectedLog << expectedLogFields(record, e.speedKmh) << '\n';
        break;
    case Outcome::TooFast:
        ++m_program.tooFast;
        break;
    case Outcome::Overflow:
        ++m_program.overflow;
        break;
    }
    if (record[kRecordDashes] != 0 && record[kRecordTimeOverflow] == 0) {
        ++m_program.dash;
    }
    return e;
}

} // namespace quendar::soak
