// A matching kept in the locomotive library: each value the moment the station took it, the
// rounds with their runs, the values it knows a decoder holds, and "Zurücksetzen": the writes that
// put back what the decoder held before a matching.

#include "fakes/fake_loco_library.h"
#include "matching/library_match_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quendar::matching {
namespace {

using profiling::CvSource;
using profiling::KnownCv;
using profiling::LibraryError;
using profiling::StoreResult;

// The station's side of a write: takes every value unless told to refuse one CV.
class Station final : public CvWriter {
public:
    bool writeCvOnMain(int address, int cv, int value) override {
        if (cv == refuse) {
            return false;
        }
        taken.push_back({address, cv, value});
        return true;
    }
    struct Taken {
        int address;
        int cv;
        int value;
        friend bool operator==(const Taken&, const Taken&) = default;
    };
    std::vector<Taken> taken;
    int refuse = -1;
};

struct Kept {
    test::FakeLocoLibrary library;
    std::int64_t locoId = 0;
    std::int64_t now = 10'000;
    profiling::WallClock clock = [this] { return now; };

    Kept() {
        profiling::Loco loco;
        loco.address = 3;
        loco.name = "V 60";
        locoId = library.addLoco(loco).value;
    }
    [[nodiscard]] profiling::Loco loco() { return library.locos().value.front(); }
};

MatchSettings tableSettings() {
    MatchSettings settings;
    settings.method = MatchMethod::Table;
    settings.family = DecoderFamily::Scaled;
    return settings;
}

TEST(LibraryMatchStore, KeepsTheValuesGivenEachWriteAndEachRoundWithItsRun) {
    Kept kept;
    const auto matchingId = beginMatching(kept.library, kept.locoId, tableSettings(), "line:20-120",
                                          {{29, 6}, {2, 4}, {5, 200}}, kept.clock);
    ASSERT_TRUE(matchingId.ok());
    EXPECT_EQ(kept.loco().decoderFamily, "scaled");
    EXPECT_EQ(kept.loco().cv29, 6);
    const auto matchings = kept.library.matchingsOf(kept.locoId).value;
    ASSERT_EQ(matchings.size(), 1u);
    EXPECT_EQ(matchings[0].matching.target, "line:20-120");
    EXPECT_EQ(matchings[0].matching.method, "table");
    EXPECT_EQ(matchings[0].matching.family, "scaled");

    Station station;
    LibraryMatchStore store(kept.library, kept.locoId, matchingId.value, station, kept.clock);
    const std::int64_t runId =
        kept.library.beginRun({kept.locoId, 0, profiling::RunSettings{}, "z21:sim"}).value;
    store.measuredInRun(runId);
    MatchRound first;
    first.distances = {{Travel::Forward, 1, 20.0, 0.0, 0.0, 1.0, OffReason::Stands}};
    first.worst = 20.0;
    EXPECT_EQ(store.roundFinished(first), StoreResult::Kept);

    kept.now = 20'000;
    for (const CvWrite& write : std::vector<CvWrite>{{2, 17}, {5, 230}, {29, 22}}) {
        EXPECT_TRUE(store.writeCvOnMain(3, write.cv, write.value));
    }
    EXPECT_EQ(kept.loco().cv29, 22) << "the byte now on the decoder";
    MatchRound second;
    second.number = 1;
    second.written = {{2, 17}, {5, 230}, {29, 22}};
    second.distances = {{Travel::Forward, 1, 20.0, 20.3, 30.0, 1.0, OffReason::None}};
    second.worst = 0.3;
    EXPECT_EQ(store.roundFinished(second), StoreResult::Kept);

    const std::vector<KnownCv> known = {
        {kept.locoId, 10'000, 29, 6, CvSource::Given, std::nullopt},
        {kept.locoId, 10'000, 2, 4, CvSource::Given, std::nullopt},
        {kept.locoId, 10'000, 5, 200, CvSource::Given, std::nullopt},
        {kept.locoId, 20'000, 2, 17, CvSource::Written, matchingId.value},
        {kept.locoId, 20'000, 5, 230, CvSource::Written, matchingId.value},
        {kept.locoId, 20'000, 29, 22, CvSource::Written, matchingId.value},
    };
    EXPECT_EQ(kept.library.knownCvs(kept.locoId).value, known);
    const auto rounds = kept.library.matchingsOf(kept.locoId).value[0].rounds;
    ASSERT_EQ(rounds.size(), 2u);
    EXPECT_EQ(rounds[0].runId, runId);
    EXPECT_EQ(rounds[0].distances[0].reason, "stands");
    EXPECT_FALSE(rounds[1].runId.has_value()) << "a run names one round only";
    EXPECT_EQ(rounds[1].written, (std::vector<profiling::CvValue>{{2, 17}, {5, 230}, {29, 22}}));
    EXPECT_EQ(rounds[1].worst, 0.3);
}

TEST(LibraryMatchStore, AValueIsKeptOnlyOnceTheStationTookItAndAFailedKeepStopsTheWrites) {
    Kept kept;
    const std::int64_t matchingId = beginMatching(kept.library, kept.locoId, MatchSettings{},
                                                  "step-equals-speed", {}, kept.clock)
                                        .value;
    EXPECT_FALSE(kept.loco().cv29.has_value()) << "never guessed";
    Station station;
    station.refuse = 5;
    LibraryMatchStore store(kept.library, kept.locoId, matchingId, station, kept.clock);
    EXPECT_FALSE(store.writeCvOnMain(3, 5, 200));
    EXPECT_TRUE(kept.library.knownCvs(kept.locoId).value.empty());
    EXPECT_EQ(store.lastError(), LibraryError::None);

    kept.library.changesBeforeFailure = 0;
    kept.library.failure = LibraryError::ReadOnly;
    EXPECT_FALSE(store.writeCvOnMain(3, 2, 9)) << "the decoder's value would be lost";
    EXPECT_EQ(store.lastError(), LibraryError::ReadOnly);
    EXPECT_EQ(store.roundFinished(MatchRound{}), StoreResult::Failed);
}

TEST(KnownValues, TheLastValueOfEachCvAndWhetherTheCurveIsKnownWhole) {
    const auto kept = [](std::vector<std::pair<int, int>> values) {
        std::vector<KnownCv> known;
        for (const auto& [cv, value] : values) {
            known.push_back({1, 0, cv, value, CvSource::Given, std::nullopt});
        }
        return known;
    };
    std::vector<std::pair<int, int>> table = {{29, 0x16}, {2, 10}, {5, 240}};
    for (int i = 0; i < kTableEntries; ++i) {
        table.push_back({kFirstTableCv + i, 1 + 9 * i});
    }
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> values;
        DecoderFamily family;
        bool curveKnown;
        MatchMethod method;
    };
    const std::vector<Case> cases = {
        {"nothing kept", {}, DecoderFamily::Nmra, false, MatchMethod::ThreePoint},
        {"three points, the later value counting",
         {{2, 3}, {6, 90}, {5, 200}, {2, 7}},
         DecoderFamily::Nmra,
         true,
         MatchMethod::ThreePoint},
        {"CV 6 missing", {{2, 3}, {5, 200}}, DecoderFamily::Nmra, false, MatchMethod::ThreePoint},
        {"the whole table", table, DecoderFamily::Scaled, true, MatchMethod::Table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KnownValues known = knownValues(kept(c.values), c.family);
        EXPECT_EQ(known.curveKnown, c.curveKnown);
        EXPECT_EQ(known.values.method, c.method);
        EXPECT_EQ(known.values.family, c.family);
    }
    const KnownValues three = knownValues(kept(cases[1].values), DecoderFamily::Nmra);
    EXPECT_EQ(three.values.cv2, 7);
    EXPECT_EQ(three.values.cv6, 90);
    EXPECT_EQ(three.values.cv5, 200);
    EXPECT_FALSE(three.values.cv29.has_value()) << "never guessed";
    EXPECT_FALSE(three.values.cv66.has_value());

    // The table without CV 2 is whole for the standard rule only; one entry short, for neither,
    // and then the factory's straight table stands rather than a mix.
    std::vector<std::pair<int, int>> noStart = table;
    noStart.erase(noStart.begin() + 1);
    EXPECT_TRUE(knownValues(kept(noStart), DecoderFamily::Nmra).curveKnown);
    EXPECT_FALSE(knownValues(kept(noStart), DecoderFamily::Scaled).curveKnown);
    std::vector<std::pair<int, int>> short1 = table;
    short1.pop_back();
    const KnownValues partial = knownValues(kept(short1), DecoderFamily::Nmra);
    EXPECT_FALSE(partial.curveKnown);
    EXPECT_EQ(partial.values.table, DecoderValues{}.table);
    const KnownValues whole = knownValues(kept(table), DecoderFamily::Scaled);
    EXPECT_EQ(whole.values.table[27], 1 + 9 * 27);
    EXPECT_EQ(whole.values.cv29, 0x16);
}

TEST(Restore, PutsBackTheLastValueKnownBeforeTheMatchingCv29Last) {
    const std::int64_t loco = 1;
    const auto given = [&](int cv, int value) {
        return KnownCv{loco, 0, cv, value, CvSource::Given, std::nullopt};
    };
    const auto written = [&](int cv, int value, std::int64_t matching) {
        return KnownCv{loco, 0, cv, value, CvSource::Written, matching};
    };
    struct Case {
        const char* what;
        std::vector<KnownCv> known;
        std::int64_t matching;
        RestorePlan expected;
    };
    const std::vector<Case> cases = {
        {"the values given before",
         {given(29, 6), given(2, 4), given(5, 200), written(29, 22, 7), written(5, 230, 7),
          written(2, 17, 7), written(67, 1, 7)},
         7,
         {{{2, 4}, {5, 200}, {29, 6}}, {67}}},
        {"an earlier matching's writes are the values before; a later one's are not",
         {given(2, 4), written(2, 9, 5), written(6, 80, 5), written(2, 17, 7), written(6, 99, 7),
          given(2, 50), written(2, 30, 8)},
         7,
         {{{2, 9}, {6, 80}}, {}}},
        {"a value given again in the middle of the matching does not count as before",
         {given(5, 200), written(5, 230, 7), given(5, 240), written(5, 250, 7)},
         7,
         {{{5, 200}}, {}}},
        {"a matching that wrote nothing has nothing to put back",
         {given(2, 4), written(2, 9, 5)},
         7,
         {{}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RestorePlan plan = restorePlan(c.known, c.matching);
        EXPECT_EQ(plan.writes, c.expected.writes);
        EXPECT_EQ(plan.unknown, c.expected.unknown);
    }
}

TEST(Restore, TheLatestMatchingIsPutBackFromTheLibrary) {
    Kept kept;
    Station station;
    EXPECT_TRUE(restoreLastMatching(kept.library, kept.locoId).value.writes.empty());
    const std::int64_t first = beginMatching(kept.library, kept.locoId, MatchSettings{},
                                             "line:10-100", {{2, 4}, {5, 0}}, kept.clock)
                                   .value;
    {
        LibraryMatchStore store(kept.library, kept.locoId, first, station, kept.clock);
        ASSERT_TRUE(store.writeCvOnMain(3, 2, 12));
        ASSERT_TRUE(store.writeCvOnMain(3, 5, 180));
    }
    const std::int64_t second =
        beginMatching(kept.library, kept.locoId, MatchSettings{}, "line:10-90", {}, kept.clock)
            .value;
    LibraryMatchStore store(kept.library, kept.locoId, second, station, kept.clock);
    ASSERT_TRUE(store.writeCvOnMain(3, 5, 160));
    const auto plan = restoreLastMatching(kept.library, kept.locoId);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan.value.writes, (std::vector<CvWrite>{{5, 180}}));
    EXPECT_EQ(restoreLastMatching(kept.library, kept.locoId + 99).error, LibraryError::NotFound);
}

} // namespace
} // namespace quendar::matching
