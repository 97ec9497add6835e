#include "matching/library_match_store.h"

#include <algorithm>
#include <map>
#include <utility>

namespace quendar::matching {

using profiling::CvSource;
using profiling::CvValue;
using profiling::Fetched;
using profiling::KnownCv;
using profiling::LibraryError;
using profiling::StoreResult;

namespace {

constexpr int kCv29 = 29;

std::vector<CvValue> valuesOf(const std::vector<CvWrite>& writes) {
    std::vector<CvValue> values;
    values.reserve(writes.size());
    for (const CvWrite& write : writes) {
        values.push_back({write.cv, write.value});
    }
    return values;
}

Fetched<profiling::Loco> findLoco(profiling::LocoLibrary& library, std::int64_t locoId) {
    const auto locos = library.locos();
    if (!locos.ok()) {
        return {locos.error, {}};
    }
    const auto found = std::find_if(locos.value.begin(), locos.value.end(),
                                    [&](const auto& loco) { return loco.id == locoId; });
    if (found == locos.value.end()) {
        return {LibraryError::NotFound, {}};
    }
    return {LibraryError::None, *found};
}

} // namespace

std::string offReasonWord(OffReason reason) {
    switch (reason) {
    case OffReason::None:
        return {};
    case OffReason::Stands:
        return "stands";
    case OffReason::BeyondReach:
        return "beyond-reach";
    case OffReason::BelowReach:
        return "below-reach";
    case OffReason::NotSettled:
        return "not-settled";
    }
    return {};
}

Fetched<std::int64_t> beginMatching(profiling::LocoLibrary& library, std::int64_t locoId,
                                    const MatchSettings& settings, const std::string& target,
                                    const std::vector<CvWrite>& given,
                                    const profiling::WallClock& clock) {
    Fetched<profiling::Loco> loco = findLoco(library, locoId);
    if (!loco.ok()) {
        return {loco.error, 0};
    }
    const std::int64_t now = clock();
    if (!given.empty()) {
        if (const LibraryError error =
                library.addKnownCvs(locoId, now, CvSource::Given, valuesOf(given), std::nullopt);
            error != LibraryError::None) {
            return {error, 0};
        }
    }
    loco.value.decoderFamily = std::string(familyName(settings.family));
    for (const CvWrite& value : given) {
        if (value.cv == kCv29) {
            loco.value.cv29 = value.value;
        }
    }
    if (const LibraryError error = library.updateLoco(loco.value); error != LibraryError::None) {
        return {error, 0};
    }
    profiling::NewMatching matching;
    matching.locoId = locoId;
    matching.startedAtMs = now;
    matching.target = target;
    matching.method = settings.method == MatchMethod::Table ? "table" : "three-point";
    matching.family = std::string(familyName(settings.family));
    return library.beginMatching(matching);
}

LibraryMatchStore::LibraryMatchStore(profiling::LocoLibrary& library, std::int64_t locoId,
                                     std::int64_t matchingId, CvWriter& station,
                                     profiling::WallClock clock)
    : m_library(library), m_locoId(locoId), m_matchingId(matchingId), m_station(station),
      m_clock(std::move(clock)) {}

bool LibraryMatchStore::writeCvOnMain(int address, int cv, int value) {
    if (!m_station.writeCvOnMain(address, cv, value)) {
        return false;
    }
    // The station has taken it, so the decoder may hold it now: kept before anything else
    // happens, as nothing can read it back.
    m_error =
        m_library.addKnownCvs(m_locoId, m_clock(), CvSource::Written, {{cv, value}}, m_matchingId);
    if (m_error == LibraryError::None && cv == kCv29) {
        m_error = keepCv29(value);
    }
    return m_error == LibraryError::None;
}

LibraryError LibraryMatchStore::keepCv29(int value) {
    Fetched<profiling::Loco> loco = findLoco(m_library, m_locoId);
    if (!loco.ok()) {
        return loco.error;
    }
    loco.value.cv29 = value;
    return m_library.updateLoco(loco.value);
}

StoreResult LibraryMatchStore::roundFinished(const MatchRound& round) {
    profiling::MatchRoundRecord record;
    record.number = round.number;
    record.atMs = m_clock();
    record.runId = m_runId;
    record.written = valuesOf(round.written);
    record.worst = round.worst;
    for (const StepDistance& distance : round.distances) {
        record.distances.push_back({distance.travel, distance.step, distance.targetKmh,
                                    distance.measuredKmh, distance.allowedKmh,
                                    offReasonWord(distance.reason)});
    }
    m_runId.reset();
    m_error = m_library.addMatchRound(m_matchingId, record);
    return m_error == LibraryError::None ? StoreResult::Kept : StoreResult::Failed;
}

KnownValues knownValues(const std::vector<KnownCv>& known, DecoderFamily family) {
    std::map<int, int> last;
    for (const KnownCv& cv : known) {
        last[cv.cv] = cv.value;
    }
    const auto value = [&](int cv) -> std::optional<int> {
        const auto found = last.find(cv);
        return found == last.end() ? std::nullopt : std::optional<int>(found->second);
    };
    KnownValues result;
    DecoderValues& values = result.values;
    values.family = family;
    values.cv29 = value(kCv29);
    values.cv66 = value(66);
    values.cv95 = value(95);
    values.method = values.cv29 && (*values.cv29 & kCv29TableBit) != 0 ? MatchMethod::Table
                                                                       : MatchMethod::ThreePoint;
    values.cv2 = value(2).value_or(values.cv2);
    values.cv6 = value(6).value_or(values.cv6);
    values.cv5 = value(5).value_or(values.cv5);
    // A table is taken whole or not at all: some entries beside the factory's would be a
    // curve no decoder holds.
    bool tableKnown = true;
    for (int i = 0; i < kTableEntries; ++i) {
        tableKnown = tableKnown && value(kFirstTableCv + i).has_value();
    }
    for (int i = 0; tableKnown && i < kTableEntries; ++i) {
        values.table[static_cast<std::size_t>(i)] = *value(kFirstTableCv + i);
    }
    const bool endsKnown = value(2) && value(5);
    if (values.method == MatchMethod::Table) {
        result.curveKnown = tableKnown && (family == DecoderFamily::Nmra || endsKnown);
    } else {
        result.curveKnown = endsKnown && value(6);
    }
    return result;
}

RestorePlan restorePlan(const std::vector<KnownCv>& known, std::int64_t matchingId) {
    const auto first = std::find_if(known.begin(), known.end(), [&](const KnownCv& cv) {
        return cv.source == CvSource::Written && cv.matchingId == matchingId;
    });
    std::map<int, std::optional<int>> before; // every CV the matching wrote
    for (auto it = first; it != known.end(); ++it) {
        if (it->source == CvSource::Written && it->matchingId == matchingId) {
            before.emplace(it->cv, std::nullopt);
        }
    }
    for (auto it = known.begin(); it != first; ++it) {
        if (const auto cv = before.find(it->cv); cv != before.end()) {
            cv->second = it->value;
        }
    }
    RestorePlan plan;
    std::optional<CvWrite> cv29;
    for (const auto& [cv, value] : before) {
        if (!value) {
            plan.unknown.push_back(cv);
        } else if (cv == kCv29) {
            cv29 = CvWrite{cv, *value};
        } else {
            plan.writes.push_back({cv, *value});
        }
    }
    if (cv29) {
        plan.writes.push_back(*cv29);
    }
    return plan;
}

Fetched<RestorePlan> restoreLastMatching(profiling::LocoLibrary& library, std::int64_t locoId) {
    const auto known = library.knownCvs(locoId);
    if (!known.ok()) {
        return {known.error, {}};
    }
    for (auto it = known.value.rbegin(); it != known.value.rend(); ++it) {
        if (it->source == CvSource::Written && it->matchingId) {
            return {LibraryError::None, restorePlan(known.value, *it->matchingId)};
        }
    }
    return {LibraryError::None, {}};
}

} // namespace quendar::matching
