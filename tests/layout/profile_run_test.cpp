// Whole profiling runs on the simulated layout, wired through the real stations in simulated
// time. The measured curve must match the locomotive's true curve, the dead band must stand, and
// the locomotive must be stopped at the end, also when the station ends the run with a fault.

#include "layout/layout.h"
#include "layout/profiling_rig.h"
#include "profiling/profile_run.h"
#include "station/dccex_station.h"
#include "station/z21_codec.h"
#include "station/z21_station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quendar::layout {
namespace {

using profiling::EndReason;
using profiling::PassDirection;
using profiling::PassReading;
using profiling::ProfileRun;
using profiling::RunSettings;
using profiling::StepResult;
using profiling::StepStatus;
using profiling::Travel;

using Protocol = StationProtocol;
using Line = SimulatedLine;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::string name(Protocol protocol) {
    return protocol == Protocol::Z21 ? "Z21" : "DCC-EX";
}

class KeepingStore final : public profiling::RunStore {
public:
    profiling::StoreResult runStarted(const RunSettings&, std::int64_t) override {
        return profiling::StoreResult::Kept;
    }
    profiling::StoreResult stepFinished(const StepResult& step) override {
        steps.push_back(step);
        return profiling::StoreResult::Kept;
    }
    void runEnded(const profiling::RunEnd&) override {}
    std::vector<StepResult> steps;
};

// One run on the wired layout, with a little noise on each pass.
struct Rig {
    Rig(Protocol protocol, RunSettings runSettings)
        : wired(protocol, geometry()), settings(std::move(runSettings)) {}

    static LoopGeometry geometry() {
        LoopGeometry g;
        g.noiseFraction = 0.01;
        return g;
    }

    void start() {
        ASSERT_TRUE(wired.open());
        ASSERT_TRUE(wired.startRun(settings, store));
        run = wired.run();
    }

    void tick() {
        wired.tick();
        now = wired.now();
    }

    void runUntilEnded(std::int64_t limitMs) {
        wired.runUntilEnded(limitMs);
        now = wired.now();
    }

    [[nodiscard]] const LocoSpeed& told() const { return wired.told(); }

    ProfilingRig wired;
    SimulatedLoco& loco = wired.layout.loco;
    LayoutLoop& loop = wired.layout.loop;
    SimulatedLine* line = &wired.line();
    CommandStation* station = &wired.station();
    RunSettings settings;
    KeepingStore store;
    profiling::ProfileRun* run = nullptr;
    std::int64_t now = 0;
};

// The speed the locomotive really has at a run's step: DCC-EX always drives in 128 steps, so a
// 28-step run's step reaches the decoder as the nearest 128-step speed.
double truth(Protocol protocol, const SimulatedLoco& loco, int step, Travel travel) {
    LocoSpeed s;
    s.direction = travel == Travel::Forward ? Direction::Forward : Direction::Reverse;
    if (protocol == Protocol::Z21) {
        s.mode = StepMode::Steps28;
        s.step = step;
    } else {
        s.mode = StepMode::Steps128;
        s.step = dccex::throttleSpeed(StepMode::Steps28, step);
    }
    return loco.trueSpeed(s);
}

RunSettings twentyEightSteps() {
    RunSettings settings;
    settings.stepMode = profiling::StepMode::Steps28;
    return settings;
}

TEST(LayoutProfileRun, BothDirectionsOverEachStationMeasureTheTrueCurve) {
    for (const Protocol protocol : {Protocol::Z21, Protocol::DccEx}) {
        SCOPED_TRACE(name(protocol));
        Rig rig(protocol, twentyEightSteps());
        rig.start();
        rig.runUntilEnded(6 * 3'600'000);
        ASSERT_TRUE(rig.run->ended());
        EXPECT_EQ(rig.run->end()->reason, EndReason::Completed);
        ASSERT_EQ(rig.store.steps.size(), 56u);
        int stalled = 0;
        int counted = 0;
        for (const StepResult& step : rig.store.steps) {
            counted += step.counted;
            const double expected = truth(protocol, rig.loco, step.step, step.travel);
            if (expected == 0.0) {
                EXPECT_EQ(step.status, StepStatus::Stalled) << step.step;
                ++stalled;
                continue;
            }
            ASSERT_EQ(step.status, StepStatus::Ok) << step.step;
            EXPECT_NEAR(step.mmPerS, expected, expected * 0.02) << step.step;
        }
        EXPECT_GE(stalled, 4); // the dead band, in each direction
        std::printf("%s: %d passes, %d counted, %d steps stand, %.0f s simulated\n",
                    name(protocol).c_str(), rig.loop.passes(), counted, stalled,
                    static_cast<double>(rig.now) / 1000.0);
        // The last order was speed 0 and the locomotive comes to rest.
        EXPECT_EQ(rig.told().step, 0);
        EXPECT_FALSE(rig.told().emergencyStop);
        rig.station->close(StopKind::Normal);
        for (int i = 0; i < 100; ++i) {
            rig.tick();
        }
        EXPECT_EQ(rig.loco.velocity(), 0.0);
    }
}

TEST(LayoutProfileRun, ValuesWrittenOnTheMainChangeTheMeasuredCurve) {
    for (const Protocol protocol : {Protocol::Z21, Protocol::DccEx}) {
        SCOPED_TRACE(name(protocol));
        RunSettings settings = twentyEightSteps();
        settings.steps = {10, 20, 28};
        settings.directions = profiling::RunDirections::Forward;
        Rig rig(protocol, settings);
        const SimulatedLoco factory(3);
        rig.start();
        // A lower top, a raised start and a forward trim, through the station as POM.
        for (const auto& [cv, value] :
             {std::pair{kCvTopVoltage, 180}, std::pair{kCvStartVoltage, 40},
              std::pair{kCvForwardTrim, 112}}) {
            ASSERT_EQ(rig.station->writeCvOnMain(3, cv, value), StationError::None);
        }
        EXPECT_EQ(rig.loco.decoder().cv(kCvTopVoltage), 180);
        EXPECT_EQ(rig.loco.decoder().cv(kCvForwardTrim), 112);
        rig.runUntilEnded(3'600'000);
        ASSERT_TRUE(rig.run->ended());
        ASSERT_EQ(rig.store.steps.size(), 3u);
        for (const StepResult& step : rig.store.steps) {
            const double expected = truth(protocol, rig.loco, step.step, step.travel);
            const double before = truth(protocol, factory, step.step, step.travel);
            ASSERT_EQ(step.status, StepStatus::Ok) << step.step;
            EXPECT_NEAR(step.mmPerS, expected, expected * 0.02) << step.step;
            EXPECT_GT(std::abs(expected - before), before * 0.1) << step.step;
        }
    }
}

TEST(LayoutProfileRun, AStationFaultEndsTheRunWithTheLocomotiveStopped) {
    struct Case {
        std::string name;
        void (Line::*fault)();
        EndReason z21Reason;
        EndReason dccExReason; // DCC-EX tells an overload only as the power going off
    };
    const std::vector<Case> cases = {
        {"short circuit", &Line::shortCircuit, EndReason::ShortCircuit, EndReason::TrackPowerOff},
        {"emergency stop", &Line::emergencyStop, EndReason::StationEmergencyStop,
         EndReason::StationEmergencyStop},
    };
    for (const Protocol protocol : {Protocol::Z21, Protocol::DccEx}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name(protocol) + ": " + c.name);
            Rig rig(protocol, twentyEightSteps());
            rig.start();
            while (rig.store.steps.size() < 8) {
                rig.tick();
            }
            ASSERT_GT(rig.told().step, 0);
            rig.line->sent.clear();
            ((*rig.line).*(c.fault))();
            rig.runUntilEnded(rig.now + 1'000);
            ASSERT_TRUE(rig.run->ended());
            EXPECT_EQ(rig.run->end()->reason,
                      protocol == Protocol::Z21 ? c.z21Reason : c.dccExReason);
            // The run's own emergency stop went out on the wire and reached the locomotive.
            const Bytes stop =
                protocol == Protocol::Z21
                    ? z21::setLocoEmergencyStop(3)
                    : text(dccex::throttle(3, dccex::kEmergencyStopSpeed, rig.told().direction));
            EXPECT_NE(std::find(rig.line->sent.begin(), rig.line->sent.end(), stop),
                      rig.line->sent.end());
            EXPECT_TRUE(rig.told().emergencyStop);
            rig.tick();
            EXPECT_EQ(rig.loco.velocity(), 0.0);
        }
    }
}

TEST(LayoutProfileRun, ASilentStationEndsTheRun) {
    for (const Protocol protocol : {Protocol::Z21, Protocol::DccEx}) {
        SCOPED_TRACE(name(protocol));
        Rig rig(protocol, twentyEightSteps());
        rig.start();
        while (rig.store.steps.size() < 6) {
            rig.tick();
        }
        rig.line->setSilent(true);
        rig.runUntilEnded(rig.now + 60'000);
        ASSERT_TRUE(rig.run->ended());
        EXPECT_EQ(rig.run->end()->reason, EndReason::StationSilent);
    }
}

} // namespace
} // namespace quendar::layout
