// A whole run on the simulated loop: 28 steps in both directions with a dead band at the bottom,
// momentum and noise; every step that moves comes out within the tolerance of the true curve,
// the dead band stands, and the locomotive is stopped at the end.

#include "profiling/profile_run.h"
#include "profiling/simulated_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quendar::profiling {
namespace {

// Dead band at steps 1 and 2, then a curve that bends; reverse 3 % slower.
double trueSpeed(int step, Travel travel) {
    if (step < 3) {
        return 0.0;
    }
    const double forward = 25.0 + 575.0 * std::pow((step - 3) / 25.0, 1.3);
    return travel == Travel::Forward ? forward : forward * 0.97;
}

// Passes every order on to the loop and remembers the last one.
class WatchingDriver final : public LocoDriver {
public:
    explicit WatchingDriver(LocoDriver& inner) : m_inner(inner) {}
    void drive(int step, Travel travel) override {
        orders.push_back("drive " + std::to_string(step));
        m_inner.drive(step, travel);
    }
    void stop() override {
        orders.push_back("stop");
        m_inner.stop();
    }
    void emergencyStop() override {
        orders.push_back("emergency stop");
        m_inner.emergencyStop();
    }
    std::vector<std::string> orders;

private:
    LocoDriver& m_inner;
};

class KeepingStore final : public RunStore {
public:
    StoreResult runStarted(const RunSettings&, std::int64_t) override { return StoreResult::Kept; }
    StoreResult stepFinished(const StepResult& step) override {
        steps.push_back(step);
        return StoreResult::Kept;
    }
    void runEnded(const RunEnd&) override {}
    std::vector<StepResult> steps;
};

TEST(SimulatedRunTest, ATwentyEightStepRunInBothDirectionsMeasuresTheTrueCurve) {
    for (const PassDirection forwardIs : {PassDirection::LeftToRight, PassDirection::RightToLeft}) {
        LoopLayout layout;
        layout.forwardIs = forwardIs;
        SimulatedLoop loop(layout, trueSpeed);
        WatchingDriver driver(loop);
        KeepingStore store;
        RunSettings settings;
        settings.stepMode = StepMode::Steps28;
        ProfileRun run(settings, driver, store);
        ASSERT_TRUE(run.start(0));
        const std::int64_t limit = 6 * 3'600'000;
        while (!run.ended() && loop.nowMs() < limit) {
            loop.advance(loop.nowMs() + 1'000, run);
        }
        ASSERT_TRUE(run.ended());
        EXPECT_EQ(run.end()->reason, EndReason::Completed);
        EXPECT_EQ(run.forwardDirection(), forwardIs);
        EXPECT_EQ(driver.orders.back(), "stop");
        ASSERT_EQ(store.steps.size(), 56u);
        for (std::size_t i = 0; i < store.steps.size(); ++i) {
            const StepResult& step = store.steps[i];
            EXPECT_EQ(step.travel, i < 28 ? Travel::Forward : Travel::Reverse);
            EXPECT_EQ(step.step, static_cast<int>(i % 28) + 1);
            const double truth = trueSpeed(step.step, step.travel);
            if (truth == 0.0) {
                EXPECT_EQ(step.status, StepStatus::Stalled) << step.step;
                continue;
            }
            ASSERT_EQ(step.status, StepStatus::Ok) << step.step;
            EXPECT_NEAR(step.mmPerS, truth, truth * 0.02) << i;
            EXPECT_NEAR(step.kmh, step.mmPerS * 87.0 * 3.6 / 1000.0, 1e-6 * step.kmh) << i;
        }
        EXPECT_EQ(run.results().size(), store.steps.size());
        // The loco comes to rest after the last order.
        SimulatedLoop& rest = loop;
        rest.advance(loop.nowMs() + 10'000, run);
        EXPECT_EQ(rest.velocity(), 0.0);
    }
}

} // namespace
} // namespace quendar::profiling
