// The closed loop on the simulated loop: a decoder in the test takes the writes on the main and
// drives a motor that is not linear (dead band, a bend, reverse slower than forward), and the
// matching measures, writes and measures again until the curve lies on the target.

#include "matching/match_session.h"
#include "profiling/profile_run.h"
#include "profiling/simulated_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quendar::matching {
namespace {

using profiling::EndReason;
using profiling::LocoDriver;
using profiling::LoopLayout;
using profiling::ProfileRun;
using profiling::RunEnd;
using profiling::RunSettings;
using profiling::SimulatedLoop;
using profiling::StepStatus;
using profiling::StoreResult;

// A decoder as this test models it, written apart from the program's own model: its three-point
// middle sits at step 14 (not half way), its table is read with the scaled family's rule or
// straight, and trims multiply.
struct TestDecoder {
    std::map<int, int> cvs;
    bool steps128 = false;
    int cv(int number, int factory) const {
        const auto it = cvs.find(number);
        return it == cvs.end() ? factory : it->second;
    }
    double level(int step, Travel travel, bool scaled) const {
        double value = 0.0;
        if ((cv(29, 0) & 0x10) != 0) {
            // 128 steps spread over the 28 entries, read between the two around the step.
            const double at = steps128 ? 1.0 + (step - 1) * 27.0 / 125.0 : step;
            const int below = std::min(static_cast<int>(at), 27);
            const double entry =
                cv(66 + below, 0) + (cv(67 + below, 0) - cv(66 + below, 0)) * (at - below);
            value = scaled ? cv(2, 0) + (cv(5, 255) - cv(2, 0)) * (entry - 1.0) / 254.0 : entry;
        } else {
            const double start = cv(2, 0);
            const double middle = cv(6, 128);
            const double top = cv(5, 255);
            const int mid = steps128 ? 63 : 14;
            const int last = steps128 ? 126 : 28;
            value = step <= mid ? start + (middle - start) * (step - 1) / (mid - 1)
                                : middle + (top - middle) * (step - mid) / (last - mid);
        }
        const int trim = cv(travel == Travel::Forward ? 66 : 95, 128);
        return std::min(255.0, value * (trim == 0 ? 128 : trim) / 128.0);
    }
};

// Model mm/s for an internal value: nothing below 18, then a bent curve up to 580 mm/s
// (182 km/h in 1:87), bent up by default (`bend` above 1) or down; reverse 6 % slower.
double motor(double level, Travel travel, double bend = 1.4) {
    if (level < 18.0) {
        return 0.0;
    }
    const double forward = 20.0 + 560.0 * std::pow((level - 18.0) / 237.0, bend);
    return travel == Travel::Forward ? forward : forward * 0.94;
}

class OrderLog final : public LocoDriver {
public:
    explicit OrderLog(LocoDriver& inner) : m_inner(inner) {}
    void drive(int step, Travel travel) override {
        last = "drive";
        m_inner.drive(step, travel);
    }
    void stop() override {
        last = "stop";
        m_inner.stop();
    }
    void emergencyStop() override {
        last = "emergency stop";
        m_inner.emergencyStop();
    }
    std::string last = "none";

private:
    LocoDriver& m_inner;
};

class Writer final : public CvWriter {
public:
    Writer(TestDecoder& decoder, const OrderLog& orders) : m_decoder(decoder), m_orders(orders) {}
    bool writeCvOnMain(int address, int cv, int value) override {
        EXPECT_EQ(address, 3);
        EXPECT_NE(m_orders.last, "drive") << "written while the locomotive runs";
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 255);
        if (refuseCv == cv) {
            return false;
        }
        m_decoder.cvs[cv] = value;
        ++writes;
        return true;
    }
    int refuseCv = -1;
    int writes = 0;

private:
    TestDecoder& m_decoder;
    const OrderLog& m_orders;
};

class RoundLog final : public MatchStore {
public:
    StoreResult roundFinished(const MatchRound& round) override {
        rounds.push_back(round);
        return StoreResult::Kept;
    }
    std::vector<MatchRound> rounds;
};

class IgnoringStore final : public profiling::RunStore {
public:
    StoreResult runStarted(const RunSettings&, std::int64_t) override { return StoreResult::Kept; }
    StoreResult stepFinished(const StepResult&) override { return StoreResult::Kept; }
    void runEnded(const RunEnd&) override {}
};

// The bench: the loop, the decoder on it, and the matching driven to its end.
struct Bench {
    explicit Bench(bool scaledDecoder)
        : loop(LoopLayout{},
               [this, scaledDecoder](int step, Travel travel) {
                   return motor(decoder.level(step, travel, scaledDecoder), travel, bend);
               }),
          orders(loop), writer(decoder, orders) {}

    void run(MatchSession& session) {
        while (session.phase() != MatchPhase::Ended) {
            if (session.phase() == MatchPhase::Confirming) {
                session.confirm();
                continue;
            }
            RunSettings settings;
            settings.stepMode = session.settings().mode;
            settings.directions = session.settings().directions;
            settings.steps = session.stepsToMeasure();
            IgnoringStore store;
            ProfileRun run(settings, orders, store);
            ASSERT_TRUE(run.start(loop.nowMs()));
            const std::int64_t limit = loop.nowMs() + 6 * 3'600'000;
            while (!run.ended() && loop.nowMs() < limit) {
                loop.advance(loop.nowMs() + 1'000, run);
            }
            ASSERT_TRUE(run.ended());
            ++measurements;
            passesAfter.push_back(loop.passesMeasured());
            session.measured(run.results(), *run.end());
        }
    }

    TestDecoder decoder;
    double bend = 1.4; ///< the motor's curve
    SimulatedLoop loop;
    OrderLog orders;
    Writer writer;
    RoundLog store;
    int measurements = 0;
    std::vector<int> passesAfter; ///< passes so far at the end of each measurement
};

MatchSettings settingsFor(MatchMethod method, TargetCurve target) {
    MatchSettings settings;
    settings.method = method;
    settings.target = std::move(target);
    return settings;
}

// The figures of a matching, for the closing note.
void printFigures(const char* name, const Bench& bench, const MatchSession& session) {
    for (const MatchRound& round : session.rounds()) {
        std::printf("  round %d worst %.2f:", round.number, round.worst);
        for (const StepDistance& d : round.distances) {
            std::printf(" %+.1f@%.1f", d.distanceKmh(), d.level);
        }
        std::printf("\n");
    }
    std::printf("%s: %d rounds after the first measurement, %d passes, exit %d\n", name,
                static_cast<int>(session.rounds().size()) - 1, bench.loop.passesMeasured(),
                *session.exitCode());
    std::printf("  passes of each measurement:");
    int before = 0;
    for (const int passes : bench.passesAfter) {
        std::printf(" %d", passes - before);
        before = passes;
    }
    std::printf("\n");
    for (const StepDistance& d : session.rounds().back().distances) {
        std::printf("  %s %2d: target %6.1f measured %6.1f off %+5.1f km/h\n",
                    d.travel == Travel::Forward ? "fwd" : "rev", d.step, d.targetKmh, d.measuredKmh,
                    d.distanceKmh());
    }
}

// The decoder holds what the session says it wrote.
void expectDecoderHolds(const TestDecoder& decoder, const DecoderValues& values) {
    for (const CvWrite& write : cvWrites(values)) {
        EXPECT_EQ(decoder.cv(write.cv, -1), write.value) << "CV " << write.cv;
    }
}

TEST(MatchingLoopTest, ReachesTheToleranceWithinTheRounds) {
    struct Case {
        const char* name;
        MatchMethod method;
        DecoderFamily family;
        TargetCurve target;
        int cv29;
    };
    // Another locomotive, measured in 128 steps: standing at 1, then a bent curve to 110 km/h.
    std::vector<CurvePoint> other = {{1, 0.0}};
    for (int step = 8; step <= 126; step += 8) {
        other.push_back({step, 4.0 + 106.0 * std::pow((step - 1) / 125.0, 0.8)});
    }
    other.push_back({126, 110.0});
    const std::vector<Case> cases = {
        {"line 8-120, three-point", MatchMethod::ThreePoint, DecoderFamily::Nmra,
         lineTarget(8.0, 120.0, StepMode::Steps28), 0x06},
        {"line 10-130, scaled table", MatchMethod::Table, DecoderFamily::Scaled,
         lineTarget(10.0, 130.0, StepMode::Steps28), 0x26},
        {"other loco, nmra table", MatchMethod::Table, DecoderFamily::Nmra,
         locoTarget(other, StepMode::Steps128, StepMode::Steps28), 0x02},
    };
    for (const Case& c : cases) {
        Bench bench(c.family == DecoderFamily::Scaled);
        MatchSettings settings = settingsFor(c.method, c.target);
        settings.family = c.family;
        settings.before.cv29 = c.cv29;
        MatchSession session(settings, bench.writer, bench.store);
        bench.run(session);
        printFigures(c.name, bench, session);
        ASSERT_EQ(session.outcome(), MatchOutcome::Matched) << c.name;
        EXPECT_EQ(session.exitCode(), 0);
        EXPECT_LE(session.rounds().size(), 5u) << c.name;
        EXPECT_TRUE(session.stepsOff().empty()) << c.name;
        EXPECT_EQ(bench.store.rounds.size(), session.rounds().size());
        const MatchRound& last = session.rounds().back();
        EXPECT_EQ(last.distances.size(), 2 * checkingSteps(StepMode::Steps28, c.method).size());
        for (const StepDistance& d : last.distances) {
            EXPECT_LE(std::abs(d.distanceKmh()), std::max(0.03 * d.targetKmh, 1.0))
                << c.name << " step " << d.step;
        }
        const int bit = c.method == MatchMethod::Table ? 0x10 : 0;
        EXPECT_EQ(bench.decoder.cv(29, -1), (c.cv29 & ~0x10) | bit) << c.name;
        expectDecoderHolds(bench.decoder, session.current());
        EXPECT_EQ(bench.orders.last, "stop") << c.name;
    }
}

TEST(MatchingLoopTest, ATargetBeyondReachEndsWithThreeAndTheBestValuesWritten) {
    Bench bench(false);
    MatchSession session(
        settingsFor(MatchMethod::ThreePoint, lineTarget(5.0, 250.0, StepMode::Steps28)),
        bench.writer, bench.store);
    bench.run(session);
    printFigures("line 5-250, three-point", bench, session);
    ASSERT_EQ(session.outcome(), MatchOutcome::RoundsOut);
    EXPECT_EQ(session.exitCode(), 3);
    // Once only the steps out of reach are off, no further round is run.
    EXPECT_LT(session.rounds().size(), 5u);
    const std::vector<StepDistance> off = session.stepsOff();
    ASSERT_FALSE(off.empty());
    // The top is beyond reach, and the loco starts at 6.3 km/h, above the 5 wanted at step 1.
    for (const StepDistance& d : off) {
        if (d.step == 28) {
            EXPECT_EQ(d.reason, OffReason::BeyondReach);
        }
        if (d.step == 1) {
            EXPECT_EQ(d.reason, OffReason::BelowReach);
        }
    }
    EXPECT_TRUE(
        std::any_of(off.begin(), off.end(), [](const StepDistance& d) { return d.step == 28; }));
    // The best round's values are on the decoder, whichever round that was.
    const auto offCount = [](const MatchRound& round) {
        return std::count_if(round.distances.begin(), round.distances.end(),
                             [](const StepDistance& d) { return !d.within(); });
    };
    const MatchRound* kept = nullptr;
    long fewest = 1000;
    for (const MatchRound& round : session.rounds()) {
        if (round.number > 0) {
            fewest = std::min(fewest, static_cast<long>(offCount(round)));
            if (round.values == session.current()) {
                kept = &round;
            }
        }
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(offCount(*kept), fewest);
    expectDecoderHolds(bench.decoder, session.current());
    EXPECT_EQ(bench.orders.last, "stop");
    EXPECT_FALSE(bench.decoder.cvs.count(29)); // not known, so never written
}

TEST(MatchingLoopTest, ValuesTheLibraryDoesNotKnowOnlyAimTheFirstWrite) {
    // The decoder holds values nobody wrote down; the first measurement is read as if it held
    // the factory's, which puts its points at the wrong values.
    Bench bench(false);
    bench.decoder.cvs = {{2, 40}, {6, 100}, {5, 180}, {66, 140}};
    MatchSettings settings =
        settingsFor(MatchMethod::ThreePoint, lineTarget(8.0, 120.0, StepMode::Steps28));
    settings.beforeKnown = false;
    MatchSession session(settings, bench.writer, bench.store);
    bench.run(session);
    printFigures("line 8-120, three-point, values before unknown", bench, session);
    EXPECT_EQ(session.outcome(), MatchOutcome::Matched);
    expectDecoderHolds(bench.decoder, session.current());
}

// Values before unknown and a first measurement of a few steps: after the first write the model
// knows only what the written values gave, and a top step that lands just short of its target
// must be nudged up from where it ran, not sent to full speed, nor may the nudge drag the rest
// of the curve along. Motors bent either way.
TEST(MatchingLoopTest, ATopStepJustShortOfItsTargetIsNudgedNotSentToFullSpeed) {
    for (const auto& [bend, top] : std::vector<std::pair<double, double>>{
             {1.4, 90.0}, {1.4, 110.0}, {1.4, 130.0}, {1.4, 150.0}, {0.8, 110.0}, {0.8, 130.0}}) {
        Bench bench(false);
        bench.bend = bend;
        MatchSettings settings =
            settingsFor(MatchMethod::ThreePoint, lineTarget(30.0, top, StepMode::Steps28));
        settings.beforeKnown = false;
        settings.directions = profiling::RunDirections::Forward;
        settings.firstSteps = {1, 2, 4, 8, 14, 20, 28};
        MatchSession session(settings, bench.writer, bench.store);
        bench.run(session);
        EXPECT_EQ(session.outcome(), MatchOutcome::Matched) << "bend " << bend << ", top " << top;
        for (std::size_t i = 2; i < session.rounds().size(); ++i) {
            const DecoderValues& before = session.rounds()[i - 1].values;
            const DecoderValues& after = session.rounds()[i].values;
            for (const auto& [cv, change] :
                 {std::pair{2, after.cv2 - before.cv2}, std::pair{6, after.cv6 - before.cv6},
                  std::pair{5, after.cv5 - before.cv5}}) {
                EXPECT_LT(std::abs(change), 40)
                    << "bend " << bend << ", top " << top << ", round " << i << ", CV " << cv;
            }
        }
    }
}

TEST(MatchingLoopTest, StepEqualsSpeedIn128StepsForwardOnly) {
    Bench bench(false);
    bench.decoder.steps128 = true;
    MatchSettings settings =
        settingsFor(MatchMethod::Table, stepEqualsSpeedTarget(StepMode::Steps128, false));
    settings.mode = StepMode::Steps128;
    settings.directions = profiling::RunDirections::Forward;
    settings.firstSteps = profiling::defaultSteps(StepMode::Steps128);
    settings.before.cv29 = 0x02;
    settings.before.cv95 = 100;
    MatchSession session(settings, bench.writer, bench.store);
    bench.run(session);
    printFigures("step = speed, 128 steps, nmra table, forward only", bench, session);
    // Step 1 wants 1 km/h; the locomotive starts at 6.3: the only step off, and it says why.
    ASSERT_EQ(session.outcome(), MatchOutcome::RoundsOut);
    const std::vector<StepDistance> off = session.stepsOff();
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off.front().step, 1);
    EXPECT_EQ(off.front().reason, OffReason::BelowReach);
    for (const MatchRound& round : session.rounds()) {
        for (const StepDistance& d : round.distances) {
            EXPECT_EQ(d.travel, Travel::Forward);
        }
    }
    EXPECT_EQ(bench.decoder.cv(95, -1), -1); // the reverse trim is left alone
    EXPECT_EQ(bench.decoder.cv(29, -1), 0x12);
    EXPECT_EQ(bench.orders.last, "stop");
}

// Rounds fed by hand: a locomotive at 0.5 km/h per value, the target 10 to 100 km/h.
class RecordingWriter final : public CvWriter {
public:
    bool writeCvOnMain(int, int cv, int value) override {
        log.push_back({cv, value});
        return true;
    }
    std::vector<CvWrite> log;
};

std::vector<StepResult> results(const std::vector<int>& steps, double (*kmh)(int step)) {
    std::vector<StepResult> out;
    for (const Travel travel : {Travel::Forward, Travel::Reverse}) {
        for (const int step : steps) {
            StepResult result;
            result.travel = travel;
            result.step = step;
            result.status = StepStatus::Ok;
            result.kmh = kmh(step);
            out.push_back(result);
        }
    }
    return out;
}

TEST(MatchingLoopTest, WhenTheRoundsRunOutTheBestRoundsWritesGoOutAgain) {
    RecordingWriter writer;
    RoundLog store;
    MatchSettings settings =
        settingsFor(MatchMethod::ThreePoint, lineTarget(10.0, 100.0, StepMode::Steps28));
    settings.maxRounds = 2;
    MatchSession session(settings, writer, store);
    std::vector<int> all;
    for (int step = 1; step <= 28; ++step) {
        all.push_back(step);
    }
    session.measured(results(all, [](int step) { return 0.5 * 255.0 * (step - 1) / 27.0; }),
                     RunEnd{});
    session.confirm();
    const std::vector<int> checking = session.stepsToMeasure();
    ASSERT_EQ(checking, (std::vector<int>{1, 15, 28}));
    // Round 1: the top 5 % short; round 2: 20 % short, and no more rounds.
    session.measured(
        results(checking,
                [](int step) { return step == 28 ? 95.0 : 10.0 + 90.0 * (step - 1) / 27; }),
        RunEnd{});
    ASSERT_EQ(session.phase(), MatchPhase::Confirming);
    session.confirm();
    const std::size_t beforeLast = writer.log.size();
    session.measured(
        results(checking,
                [](int step) { return step == 28 ? 80.0 : 10.0 + 90.0 * (step - 1) / 27; }),
        RunEnd{});
    ASSERT_EQ(session.outcome(), MatchOutcome::RoundsOut);
    EXPECT_EQ(session.exitCode(), 3);
    const MatchRound& first = session.rounds()[1];
    EXPECT_NE(session.rounds()[2].written, first.written);
    EXPECT_EQ(
        std::vector<CvWrite>(writer.log.begin() + static_cast<long>(beforeLast), writer.log.end()),
        first.written);
    EXPECT_EQ(session.current(), first.values);
    ASSERT_EQ(session.stepsOff().size(), 2u); // the best round's: step 28 both ways
    EXPECT_EQ(session.stepsOff().front().reason, OffReason::NotSettled);
    EXPECT_EQ(store.rounds.size(), 3u);
}

TEST(MatchingLoopTest, StopsOnARefusedWriteADeclineAndAnUnfinishedMeasurement) {
    {
        Bench bench(false);
        bench.writer.refuseCv = 6;
        MatchSession session(
            settingsFor(MatchMethod::ThreePoint, lineTarget(5.0, 120.0, StepMode::Steps28)),
            bench.writer, bench.store);
        bench.run(session);
        EXPECT_EQ(session.outcome(), MatchOutcome::Stopped);
        EXPECT_EQ(session.exitCode(), 1);
        EXPECT_EQ(session.stopReason(), "Die Zentrale hat CV 6 nicht angenommen.");
        EXPECT_EQ(bench.measurements, 1);
    }
    {
        RoundLog store;
        TestDecoder decoder;
        SimulatedLoop loop(LoopLayout{}, [](int, Travel) { return 0.0; });
        OrderLog orders(loop);
        Writer writer(decoder, orders);
        MatchSettings settings =
            settingsFor(MatchMethod::ThreePoint, lineTarget(5.0, 120.0, StepMode::Steps28));
        MatchSession session(settings, writer, store);
        RunEnd stopped;
        stopped.reason = EndReason::UserStop;
        session.measured({}, stopped);
        EXPECT_EQ(session.exitCode(), 1);
        EXPECT_TRUE(store.rounds.empty());

        MatchSession empty(settings, writer, store);
        empty.measured({}, RunEnd{});
        EXPECT_EQ(empty.exitCode(), 1);
        EXPECT_EQ(empty.stopReason(), "Die Messung hat keine Stufe ergeben.");
        store.rounds.clear();

        MatchSession declined(settings, writer, store);
        StepResult result;
        result.step = 28;
        result.status = StepStatus::Ok;
        result.kmh = 100.0;
        declined.measured({result}, RunEnd{});
        ASSERT_EQ(declined.phase(), MatchPhase::Confirming);
        declined.decline();
        EXPECT_EQ(declined.exitCode(), 1);
        EXPECT_EQ(writer.writes, 0);
    }
    {
        // The table is not offered without a known CV 29.
        Bench bench(false);
        MatchSession session(
            settingsFor(MatchMethod::Table, lineTarget(5.0, 120.0, StepMode::Steps28)),
            bench.writer, bench.store);
        EXPECT_EQ(session.outcome(), MatchOutcome::Stopped);
        EXPECT_EQ(session.stopReason(), *tableRefusal(std::nullopt));
    }
}

} // namespace
} // namespace quendar::matching
