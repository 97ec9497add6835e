// What a run costs in passes: a 28-step run in both directions on the simulated loop with ±1 %
// noise per pass, over many noise sequences, against the least possible (MIN counted passes per
// step and direction, plus the passes that began in the settle time), and how far the measured
// curve lies from the true one at every step that moves. Also the CPU time of one simulated run.

#include "profiling/profile_run.h"
#include "profiling/simulated_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace quendar::profiling;

double trueSpeed(int step, Travel travel) {
    if (step < 3) {
        return 0.0;
    }
    const double forward = 25.0 + 575.0 * std::pow((step - 3) / 25.0, 1.3);
    return travel == Travel::Forward ? forward : forward * 0.97;
}

class NullStore final : public RunStore {
public:
    StoreResult runStarted(const RunSettings&, std::int64_t) override { return StoreResult::Kept; }
    StoreResult stepFinished(const StepResult&) override { return StoreResult::Kept; }
    void runEnded(const RunEnd&) override {}
};

struct Figures {
    int passes = 0;
    int least = 0;
    double worstErrorPercent = 0.0;
    std::int64_t runMs = 0;
    bool completed = false;
};

Figures oneRun(std::uint32_t seed, double noise) {
    LoopLayout layout;
    layout.seed = seed;
    layout.noiseFraction = noise;
    SimulatedLoop loop(layout, trueSpeed);
    NullStore store;
    RunSettings settings;
    settings.stepMode = StepMode::Steps28;
    ProfileRun run(settings, loop, store);
    Figures figures;
    if (!run.start(0)) {
        return figures;
    }
    while (!run.ended() && loop.nowMs() < 24 * 3'600'000LL) {
        loop.advance(loop.nowMs() + 1'000, run);
    }
    figures.completed = run.ended() && run.end()->reason == EndReason::Completed;
    figures.runMs = loop.nowMs();
    for (const StepResult& step : run.results()) {
        int settling = 0;
        for (const RecordedPass& pass : step.passes) {
            settling += pass.verdict == PassVerdict::Settling ? 1 : 0;
        }
        figures.passes += static_cast<int>(step.passes.size());
        const double truth = trueSpeed(step.step, step.travel);
        if (truth > 0.0) {
            figures.least += settings.minPasses + settling;
            figures.worstErrorPercent =
                std::max(figures.worstErrorPercent, std::abs(step.mmPerS - truth) / truth * 100.0);
        } else {
            figures.least += settling;
        }
    }
    return figures;
}

} // namespace

// The figures over many noise sequences at one noise level; true if they keep the limits.
bool report(double noise) {
    constexpr int kRuns = 50;
    double worstRatio = 0.0;
    double sumRatio = 0.0;
    double worstError = 0.0;
    int passes = 0;
    int least = 0;
    int failed = 0;
    std::int64_t runMs = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        const Figures figures = oneRun(static_cast<std::uint32_t>(i + 1), noise);
        failed += figures.completed ? 0 : 1;
        const double ratio = static_cast<double>(figures.passes) / figures.least;
        worstRatio = std::max(worstRatio, ratio);
        sumRatio += ratio;
        worstError = std::max(worstError, figures.worstErrorPercent);
        passes += figures.passes;
        least += figures.least;
        runMs += figures.runMs;
    }
    const double cpuMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    std::printf("noise +-%.0f %%: %d runs (not completed: %d)\n", noise * 100.0, kRuns, failed);
    std::printf("  passes per run: %.1f, least possible: %.1f\n",
                static_cast<double>(passes) / kRuns, static_cast<double>(least) / kRuns);
    std::printf("  passes / least possible: mean %.3f, worst %.3f\n", sumRatio / kRuns, worstRatio);
    std::printf("  worst distance from the true curve at a step that moves: %.2f %%\n", worstError);
    std::printf("  simulated run time: %.1f min on average; CPU time per run: %.2f ms\n",
                static_cast<double>(runMs) / kRuns / 60'000.0, cpuMs / kRuns);
    return failed == 0 && worstRatio <= 1.3 && worstError <= 2.0;
}

int main() {
    std::printf("28 steps, both directions, settle 10 s, passes 2:5, tolerance 2 %%\n");
    std::printf("limits at +-1 %% noise: passes at most 1.3 x the least possible, curve within "
                "2 %%\n");
    const bool kept = report(0.01);
    report(0.02);
    report(0.03);
    return kept ? 0 : 1;
}
