#pragma once
// What one profiling run is asked to do: which steps, which directions, how long to wait and how
// many passes make a step's speed. Plain values with the program's defaults, and the reader of a
// steps list such as "1-10,16,24,126".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::profiling {

/// The decoder's speed-step mode: 28 steps (1..28) or 128 (driving steps 1..126).
enum class StepMode { Steps28, Steps128 };

/// The highest driving step of `mode`: 28 or 126.
[[nodiscard]] int highestStep(StepMode mode);

/// Which way the locomotive is driven, as the command station is told.
enum class Travel { Forward, Reverse };

/// Which directions a run measures; Both measures all of forward first, then all of reverse.
enum class RunDirections { Both, Forward, Reverse };

/// The directions of `directions` in the order they are measured.
[[nodiscard]] std::vector<Travel> travelOrder(RunDirections directions);

/// The settings of one run. Times are milliseconds. `steps` is ascending without duplicates.
struct RunSettings {
    int address = 3;  ///< DCC address 1..9999; 3 is every new decoder's address
    std::string name; ///< the locomotive's name, Windows-1252, may be empty
    StepMode stepMode = StepMode::Steps128;
    std::vector<int> steps; ///< empty means the default list of the step mode
    RunDirections directions = RunDirections::Both;
    std::int64_t settleMs = 10'000; ///< a pass counts only if it began this long after the step
    int minPasses = 2;
    int maxPasses = 5;
    double tolerancePercent = 2.0;  ///< counted passes within ± this of their mean end a step
    std::int64_t stallMs = 120'000; ///< no pass within this after settling: the step "steht"
};

/// The limits of a run's settings, for the command line and the window alike.
inline constexpr int kHighestAddress = 9999;                ///< addresses start at 1
inline constexpr std::int64_t kLongestSettleMs = 3'600'000; ///< settling may be 0
inline constexpr std::int64_t kShortestStallMs = 1'000;
inline constexpr std::int64_t kLongestStallMs = 86'400'000;
inline constexpr int kMostPasses = 99; ///< for MAX; MIN is at least 1 and at most MAX
inline constexpr double kLargestTolerancePercent = 50.0; ///< above 0

/// The first setting that lies outside its limits.
enum class SettingsProblem { None, Address, Steps, Settle, Passes, Tolerance, Stall };

/// Checks every setting against its limits, and the step list against the step mode (ascending,
/// each step once, 1 up to the highest step). A run takes only settings that give None.
[[nodiscard]] SettingsProblem checkSettings(const RunSettings& settings);

/// The steps a run measures when no list is given. 28 steps: 1..28. 128 steps: 1..10, every
/// multiple of 8 from 16 to 120, and 126.
[[nodiscard]] std::vector<int> defaultSteps(StepMode mode);

/// The steps `settings` measures: its list, or the default list of its step mode.
[[nodiscard]] std::vector<int> stepsToMeasure(const RunSettings& settings);

/// Why a steps list was not accepted.
enum class StepListError {
    None,
    Empty,         ///< nothing between two commas, or no list at all
    NotANumber,    ///< an item that is neither a number nor a range "a-b"
    OutOfRange,    ///< a step below 1 or above the highest step of the mode
    ReversedRange, ///< a range whose first step is above its last
};

/// A read steps list, or the first item that was not understood.
struct StepList {
    std::vector<int> steps; ///< ascending, each step once
    StepListError error = StepListError::None;
    std::string item; ///< the item the error is about
};

/// Reads a comma-separated list of steps and ranges ("1-10,16,24,126") for `mode`; "all" gives
/// every step of the mode. The steps come back sorted and each once, whatever order and overlaps
/// the list has: a run climbs from the lowest step so that the stall rule can tell a dead band at
/// the bottom from a locomotive that stopped. No spaces are allowed.
[[nodiscard]] StepList parseStepList(std::string_view text, StepMode mode);

} // namespace quendar::profiling
