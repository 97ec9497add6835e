// What keeping a run costs: the time one step takes to reach the disk (its own transaction with a
// full sync), the file's size per run, and the time to open a library (with its quick check)
// and to load one run. Usage: quendar-bench-library [RUNS] [FOLDER]; the library is made in a new
// folder below FOLDER (default: the system's temp folder) and removed afterwards.

#include "core/measurement.h"
#include "profile/sqlite_loco_library.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace quendar::profiling;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A step as a 28-step run keeps it: three passes, two counted and one that ran the wrong way.
StepResult stepOf(Travel travel, int step) {
    StepResult result;
    result.travel = travel;
    result.step = step;
    result.status = StepStatus::Ok;
    result.setAtMs = step * 40'000;
    result.endedAtMs = result.setAtMs + 35'000;
    result.mmPerS = 20.0 * step;
    result.kmh = result.mmPerS * 0.3132;
    result.mph = quendar::kmhToMph(result.kmh);
    result.spreadPercent = 0.7;
    result.counted = 2;
    result.rejected = 1;
    for (int i = 0; i < 3; ++i) {
        RecordedPass pass;
        pass.reading.begunAtMs = result.setAtMs + 11'000 + i * 8'000;
        pass.reading.endedAtMs = pass.reading.begunAtMs + 900;
        pass.reading.mmPerS = result.mmPerS * (1.0 + 0.003 * i);
        pass.reading.kmh = result.kmh;
        pass.reading.mph = result.mph;
        pass.reading.valid = true;
        pass.verdict = i == 2 ? PassVerdict::WrongDirection : PassVerdict::Counted;
        result.passes.push_back(pass);
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const fs::path folder =
        base / ("quendar-bench-library-" + std::to_string(Clock::now().time_since_epoch().count()));
    const fs::path path = folder / "quendar.sqlite";

    std::vector<double> stepMs;
    {
        quendar::profile::OpenedLibrary opened = quendar::profile::SqliteLocoLibrary::open(path);
        if (!opened.library) {
            std::fprintf(stderr, "%s\n", libraryErrorText(opened.error).c_str());
            return 1;
        }
        LocoLibrary& library = *opened.library;
        Loco loco;
        loco.name = "Messlok";
        const std::int64_t locoId = library.addLoco(loco).value;
        for (int r = 0; r < runs; ++r) {
            NewRun run;
            run.locoId = locoId;
            run.settings.stepMode = StepMode::Steps28;
            const std::int64_t runId = library.beginRun(run).value;
            for (const Travel travel : {Travel::Forward, Travel::Reverse}) {
                for (int step = 1; step <= 28; ++step) {
                    const auto start = Clock::now();
                    if (library.addStep(runId, stepOf(travel, step)) != LibraryError::None) {
                        std::fprintf(stderr, "step not kept\n");
                        return 1;
                    }
                    stepMs.push_back(msSince(start));
                }
            }
            library.endRun(runId, RunEnd{}, 0);
        }
    }
    std::sort(stepMs.begin(), stepMs.end());
    const auto size = fs::file_size(path);

    const auto openStart = Clock::now();
    quendar::profile::OpenedLibrary opened = quendar::profile::SqliteLocoLibrary::open(path);
    const double openMs = msSince(openStart);
    const auto loadStart = Clock::now();
    const auto loaded = opened.library->loadRun(1);
    const double loadMs = msSince(loadStart);
    opened.library.reset();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("runs of 28 steps in both directions, 3 passes each: %d\n", runs);
    std::printf("one step kept (own transaction, full sync): median %.2f ms, 95th %.2f ms, "
                "max %.2f ms\n",
                stepMs[stepMs.size() / 2], stepMs[stepMs.size() * 95 / 100], stepMs.back());
    std::printf("file size: %.1f KiB, %.1f KiB per run\n", size / 1024.0, size / 1024.0 / runs);
    std::printf("open with quick check: %.2f ms; one run loaded (%zu steps): %.2f ms\n", openMs,
                loaded.value.steps.size(), loadMs);
    std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
