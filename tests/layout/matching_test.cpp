// Whole speed matchings on the simulated layout over both station protocols: each measuring round
// is an ordinary profiling run through the real station, the values go out on the main to the
// simulated decoder, and the library keeps every value and round as it goes. Prints the figures
// of each matching (rounds, passes, the distance left at each checking step).

#include "fakes/fake_loco_library.h"
#include "layout/profiling_rig.h"
#include "matching/library_match_store.h"
#include "matching/match_session.h"
#include "profiling/library_run_store.h"
#include "station/dccex_codec.h"
#include "station/z21_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quendar::layout {
namespace {

using matching::CvWrite;
using matching::DecoderFamily;
using matching::MatchMethod;
using matching::MatchOutcome;
using matching::MatchPhase;
using matching::MatchRound;
using matching::MatchSession;
using matching::MatchSettings;
using matching::StepDistance;
using matching::TargetCurve;
using profiling::RunSettings;
using profiling::StepResult;
using profiling::StepStatus;
using profiling::Travel;

std::string name(StationProtocol protocol) {
    return protocol == StationProtocol::Z21 ? "Z21" : "DCC-EX";
}

LoopGeometry noisy() {
    LoopGeometry geometry;
    geometry.noiseFraction = 0.01;
    return geometry;
}

// Writes on the main through the rig's station, and checks the locomotive stands meanwhile, as
// the track heard it.
class StationWriter final : public matching::CvWriter {
public:
    explicit StationWriter(ProfilingRig& rig) : m_rig(rig) {}
    bool writeCvOnMain(int address, int cv, int value) override {
        EXPECT_EQ(m_rig.told().step, 0) << "CV " << cv << " written while the locomotive runs";
        return m_rig.station().writeCvOnMain(address, cv, value) == StationError::None;
    }

private:
    ProfilingRig& m_rig;
};

// A matching on one wired layout, kept in an in-memory library.
struct Matching {
    Matching(StationProtocol protocol, MatchSettings wanted, const std::string& target,
             const std::vector<CvWrite>& given, MotorModel motor = {})
        : m_protocol(protocol), rig(protocol, noisy(), motor), settings(std::move(wanted)),
          writer(rig) {
        profiling::Loco loco;
        loco.name = "BR 218";
        locoId = library.addLoco(loco).value;
        matchingId = matching::beginMatching(library, locoId, settings, target, given, clock).value;
        store = std::make_unique<matching::LibraryMatchStore>(library, locoId, matchingId, writer,
                                                              clock);
        session = std::make_unique<MatchSession>(settings, *store, *store);
    }

    // Measures, agrees to every proposal, and measures again until the matching ends.
    void run() {
        ASSERT_TRUE(rig.open());
        while (session->phase() != MatchPhase::Ended) {
            if (session->phase() == MatchPhase::Confirming) {
                session->confirm();
                continue;
            }
            RunSettings run;
            run.address = rig.layout.loco.address();
            run.stepMode = settings.mode;
            run.directions = settings.directions;
            run.steps = session->stepsToMeasure();
            profiling::LibraryRunStore runStore(library, locoId, name(protocol()), clock);
            ASSERT_TRUE(rig.startRun(run, runStore));
            rig.runUntilEnded(rig.now() + 6 * 3'600'000);
            ASSERT_TRUE(rig.run()->ended());
            passesAfter.push_back(rig.layout.loop.passes());
            store->measuredInRun(runStore.runId());
            session->measured(rig.run()->results(), *rig.run()->end());
        }
    }

    [[nodiscard]] StationProtocol protocol() const { return m_protocol; }

    // The last speed order on the wire for the locomotive was speed 0, not an emergency stop.
    void expectStoppedOnTheWire() {
        const LocoSpeed told = rig.told();
        EXPECT_EQ(told.step, 0);
        EXPECT_FALSE(told.emergencyStop);
        Bytes stop;
        const auto isDrive = [&](const Bytes& sent) {
            if (m_protocol == StationProtocol::Z21) {
                // LAN_X_SET_LOCO_DRIVE: header 0x40 0x00, X-header 0xE4, DB0 0x1S.
                return sent.size() > 5 && sent[2] == 0x40 && sent[3] == 0x00 && sent[4] == 0xE4 &&
                       (sent[5] & 0xF0) == 0x10;
            }
            return sent.size() > 2 && sent[0] == '<' && sent[1] == 't';
        };
        if (m_protocol == StationProtocol::Z21) {
            LocoSpeed zero;
            zero.mode = stationMode(settings.mode);
            zero.direction = told.direction;
            stop = z21::setLocoDrive(3, zero);
        } else {
            const std::string text = dccex::throttle(3, 0, told.direction);
            stop = Bytes(text.begin(), text.end());
        }
        const auto& sent = rig.line().sent;
        const auto last = std::find_if(sent.rbegin(), sent.rend(), isDrive);
        ASSERT_NE(last, sent.rend());
        EXPECT_EQ(*last, stop);
        for (int i = 0; i < 100; ++i) {
            rig.tick();
        }
        EXPECT_EQ(rig.layout.loco.velocity(), 0.0);
    }

    // The simulated decoder holds `values`, CV by CV.
    void expectDecoderHolds(const matching::DecoderValues& values) {
        for (const CvWrite& write : matching::cvWrites(values)) {
            EXPECT_EQ(rig.layout.loco.decoder().cv(write.cv), write.value) << "CV " << write.cv;
        }
    }

    // The library has each round, each linked to its own run, and every write the station took.
    void expectKept() {
        const auto matchings = library.matchingsOf(locoId).value;
        ASSERT_EQ(matchings.size(), 1u);
        const auto& rounds = matchings[0].rounds;
        ASSERT_EQ(rounds.size(), session->rounds().size());
        const auto runs = library.runsOf(locoId).value;
        ASSERT_EQ(runs.size(), rounds.size());
        for (std::size_t i = 0; i < rounds.size(); ++i) {
            ASSERT_TRUE(rounds[i].runId.has_value());
            EXPECT_EQ(library.loadRun(*rounds[i].runId).value.steps.size(),
                      session->rounds()[i].measured.size());
            EXPECT_EQ(rounds[i].distances.size(), session->rounds()[i].distances.size());
        }
        // What the library says was written last of each CV is what the decoder holds.
        for (const profiling::KnownCv& known : library.knownCvs(locoId).value) {
            if (known.source == profiling::CvSource::Written) {
                lastWritten[known.cv] = known.value;
            }
        }
        ASSERT_FALSE(lastWritten.empty());
        for (const auto& [cv, value] : lastWritten) {
            EXPECT_EQ(rig.layout.loco.decoder().cv(cv), value) << "CV " << cv;
        }
    }

    void printFigures(const std::string& what) const {
        std::printf("%s over %s: %d rounds after the first measurement, %d passes, exit %d\n",
                    what.c_str(), name(m_protocol).c_str(),
                    static_cast<int>(session->rounds().size()) - 1, rig.layout.loop.passes(),
                    session->exitCode().value_or(-1));
        std::printf("  passes of each measurement:");
        int before = 0;
        for (const int passes : passesAfter) {
            std::printf(" %d", passes - before);
            before = passes;
        }
        std::printf("\n");
        for (const MatchRound& round : session->rounds()) {
            std::printf("  round %d, worst %.2f tolerances\n", round.number, round.worst);
        }
        for (const StepDistance& d : session->rounds().back().distances) {
            std::printf("  %s %2d: target %6.1f measured %6.1f off %+5.1f km/h%s\n",
                        d.travel == Travel::Forward ? "fwd" : "rev", d.step, d.targetKmh,
                        d.measuredKmh, d.distanceKmh(), d.within() ? "" : " (out)");
        }
    }

    StationProtocol m_protocol;
    ProfilingRig rig;
    MatchSettings settings;
    StationWriter writer;
    test::FakeLocoLibrary library;
    std::int64_t now = 1'800'000'000'000;
    profiling::WallClock clock = [this] { return ++now; };
    std::int64_t locoId = 0;
    std::int64_t matchingId = 0;
    std::unique_ptr<matching::LibraryMatchStore> store;
    std::unique_ptr<MatchSession> session;
    std::vector<int> passesAfter; ///< passes so far at the end of each measurement
    std::map<int, int> lastWritten;
};

// The values a decoder leaves the factory with, as the user tells them, CV 29 included.
std::vector<CvWrite> factoryGiven() {
    matching::DecoderValues factory;
    factory.cv29 = 0x06;
    return matching::cvWrites(factory);
}

MatchSettings settingsFor(MatchMethod method, DecoderFamily family, TargetCurve target) {
    MatchSettings settings;
    settings.method = method;
    settings.family = family;
    settings.target = std::move(target);
    settings.before.cv29 = 0x06;
    return settings;
}

// Another locomotive's forward curve, profiled on a layout of its own over the same station.
std::vector<matching::CurvePoint> otherLocoCurve(StationProtocol protocol) {
    MotorModel other;
    other.topMmPerS = 480.0;
    other.deadBand = 0.15;
    other.exponent = 0.9;
    ProfilingRig rig(protocol, noisy(), other);
    RunSettings run;
    run.stepMode = profiling::StepMode::Steps28;
    run.directions = profiling::RunDirections::Forward;
    struct Keep final : profiling::RunStore {
        profiling::StoreResult runStarted(const RunSettings&, std::int64_t) override {
            return profiling::StoreResult::Kept;
        }
        profiling::StoreResult stepFinished(const StepResult&) override {
            return profiling::StoreResult::Kept;
        }
        void runEnded(const profiling::RunEnd&) override {}
    } keep;
    std::vector<matching::CurvePoint> points;
    if (!rig.open() || !rig.startRun(run, keep)) {
        return points;
    }
    rig.runUntilEnded(6 * 3'600'000);
    for (const StepResult& step : rig.run()->results()) {
        points.push_back({step.step, step.status == StepStatus::Ok ? step.kmh : 0.0});
    }
    return points;
}

TEST(LayoutMatching, ALineAndAnotherLocosCurveAreReachedWithinTheRounds) {
    for (const StationProtocol protocol : {StationProtocol::Z21, StationProtocol::DccEx}) {
        struct Case {
            std::string what;
            MatchSettings settings;
            std::string target;
            bool scaledDecoder;
        };
        // Targets that start well clear of the dead band: just above it, the simulated motor's
        // reverse runs relatively faster than at the top, which a trim (one factor per
        // direction) cannot follow, so a start of 8-15 km/h leaves reverse step 1 about 1 km/h
        // off.
        const std::vector<Case> cases = {
            {"line 20-120, three-point",
             settingsFor(MatchMethod::ThreePoint, DecoderFamily::Nmra,
                         matching::lineTarget(20.0, 120.0, matching::StepMode::Steps28)),
             "line:20-120", false},
            {"the other loco's curve, scaled table",
             settingsFor(MatchMethod::Table, DecoderFamily::Scaled,
                         matching::locoTarget(otherLocoCurve(protocol), matching::StepMode::Steps28,
                                              matching::StepMode::Steps28)),
             "loco:V 160", true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(name(protocol) + ": " + c.what);
            ASSERT_FALSE(c.settings.target.kmh.empty());
            Matching m(protocol, c.settings, c.target, factoryGiven());
            m.rig.layout.loco.decoder().setTableRule(c.scaledDecoder ? TableRule::Scaled
                                                                     : TableRule::Nmra);
            m.run();
            m.printFigures(c.what);
            ASSERT_EQ(m.session->outcome(), MatchOutcome::Matched) << m.session->stopReason();
            EXPECT_EQ(m.session->exitCode(), 0);
            EXPECT_LE(m.session->rounds().size(),
                      static_cast<std::size_t>(c.settings.maxRounds + 1));
            for (const StepDistance& d : m.session->rounds().back().distances) {
                EXPECT_LE(std::abs(d.distanceKmh()), std::max(0.03 * d.targetKmh, 1.0)) << d.step;
            }
            m.expectDecoderHolds(m.session->current());
            EXPECT_EQ(m.rig.layout.loco.decoder().cv(29),
                      c.settings.method == MatchMethod::Table ? 0x16 : 0x06);
            m.expectKept();
            m.expectStoppedOnTheWire();

            // "Zurücksetzen": the values given before go back on the decoder through the station.
            const auto plan = matching::restoreLastMatching(m.library, m.locoId);
            ASSERT_TRUE(plan.ok());
            for (const CvWrite& write : plan.value.writes) {
                EXPECT_TRUE(m.writer.writeCvOnMain(3, write.cv, write.value));
            }
            for (const CvWrite& given : factoryGiven()) {
                EXPECT_EQ(m.rig.layout.loco.decoder().cv(given.cv), given.value)
                    << "CV " << given.cv;
            }
        }
    }
}

TEST(LayoutMatching, ATargetBeyondReachEndsWithThreeAndTheBestValuesOnTheDecoder) {
    for (const StationProtocol protocol : {StationProtocol::Z21, StationProtocol::DccEx}) {
        SCOPED_TRACE(name(protocol));
        Matching m(protocol,
                   settingsFor(MatchMethod::ThreePoint, DecoderFamily::Nmra,
                               matching::lineTarget(5.0, 250.0, matching::StepMode::Steps28)),
                   "line:5-250", factoryGiven());
        m.run();
        m.printFigures("line 5-250, three-point");
        ASSERT_EQ(m.session->outcome(), MatchOutcome::RoundsOut);
        EXPECT_EQ(m.session->exitCode(), 3);
        const std::vector<StepDistance> off = m.session->stepsOff();
        EXPECT_TRUE(std::any_of(off.begin(), off.end(), [](const StepDistance& d) {
            return d.step == 28 && d.reason == matching::OffReason::BeyondReach;
        }));
        // The best round's values are the ones on the decoder.
        const auto best = std::find_if(
            m.session->rounds().begin(), m.session->rounds().end(), [&](const MatchRound& round) {
                return round.number > 0 && round.values == m.session->current();
            });
        ASSERT_NE(best, m.session->rounds().end());
        m.expectDecoderHolds(m.session->current());
        m.expectKept();
        m.expectStoppedOnTheWire();
    }
}

} // namespace
} // namespace quendar::layout
