// Times one data line of the measurement log on a real file: written and handed to the
// operating system, against the same and synced to the disk as the log does. Usage:
// quendar-bench-log [lines] [folder]; the folder (default: the system's temp folder) decides
// which disk is measured. Prints microseconds per line, median of five runs each.

#include "log/log_format.h"
#include "platform/real_file_system.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

using namespace quendar;

namespace {

using Stopwatch = std::chrono::steady_clock;
constexpr int kRuns = 5;

// Microseconds per line for `lines` lines, or a negative value when the file fails.
double timeLines(FileSystem& files, const std::filesystem::path& path, int lines, bool sync) {
    std::unique_ptr<WritableFile> file = files.createFile(path, FileSharing::DenyOthersWrite);
    if (file == nullptr) {
        return -1.0;
    }
    const std::string line =
        logDataLine(DateTime{2013, 5, 3, 9, 7, 31}, {"1:87",
                                                     "Messung mit \xDC"
                                                     "berh\xF6hung nach NEM 661",
                                                     500, 1800.0f, 66.9f});
    const Stopwatch::time_point start = Stopwatch::now();
    for (int i = 0; i < lines; ++i) {
        if (!file->write(line) || !file->flush() || (sync && !file->sync())) {
            return -1.0;
        }
    }
    const double us = std::chrono::duration<double, std::micro>(Stopwatch::now() - start).count();
    (void)file->close();
    return us / lines;
}

double median(FileSystem& files, const std::filesystem::path& path, int lines, bool sync) {
    std::array<double, kRuns> runs{};
    for (double& run : runs) {
        run = timeLines(files, path, lines, sync);
    }
    std::sort(runs.begin(), runs.end());
    return runs[kRuns / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::error_code error;
    const std::filesystem::path base =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path(error);
    const std::filesystem::path folder =
        base / ("quendar-bench-log-" + std::to_string(Stopwatch::now().time_since_epoch().count()));
    if (!std::filesystem::create_directories(folder, error)) {
        std::fprintf(stderr, "cannot create %s\n", folder.string().c_str());
        return 1;
    }
    RealFileSystem files;
    const std::filesystem::path path = folder / "bench.log";
    const double plain = median(files, path, lines, false);
    const double synced = median(files, path, lines, true);
    std::filesystem::remove_all(folder, error);
    if (plain < 0 || synced < 0) {
        std::fprintf(stderr, "writing %s failed\n", path.string().c_str());
        return 1;
    }
    std::printf("%d lines in %s, median of %d runs\n", lines, base.string().c_str(), kRuns);
    std::printf("written and flushed: %10.2f us per line\n", plain);
    std::printf("and synced to disk:  %10.2f us per line\n", synced);
    return 0;
}
