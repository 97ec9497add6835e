#pragma once
// One unattended profiling run: drives the locomotive step by step through a LocoDriver, takes
// the passes the device reports, decides which count, and ends every road with the locomotive
// told to stop. It has no clock and no I/O of its own: the caller hands in the time with every
// call and wires the device, the command station and the store.

#include "profiling/loco_driver.h"
#include "profiling/pass_reading.h"
#include "profiling/run_end.h"
#include "profiling/run_legs.h"
#include "profiling/run_settings.h"
#include "profiling/run_store.h"
#include "profiling/step_result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quendar::profiling {

/// What asks a running run to stop.
enum class StopCause { User, WindowClosed, Signal };

/// What the command station reports on its own.
enum class StationReport { NoAnswer, ShortCircuit, EmergencyStop, TrackPowerOff };

/// Where a run stands.
enum class RunPhase {
    NotStarted,
    Turning,   ///< stopped between the two directions, waiting the settle time
    Settling,  ///< the step is set; passes beginning now do not count
    Measuring, ///< taking passes for the step
    Ended,
};

/// The run as a window or a progress line shows it.
struct RunProgress {
    RunPhase phase = RunPhase::NotStarted;
    Travel travel = Travel::Forward;
    int step = 0;
    std::size_t stepNumber = 0; ///< 1-based position of the step among all steps of the run
    std::size_t stepCount = 0;  ///< steps of all directions
    int counted = 0;            ///< passes counted at this step so far
    int rejected = 0;
    std::optional<PassDirection> passUnderWay; ///< a pass began and its record is awaited
    std::int64_t elapsedMs = 0;
    /// Estimate: the mean time of the finished steps for each step still to come, less what
    /// the current step has already taken; none before the first step has finished.
    std::optional<std::int64_t> remainingMs;
};

/// The run's state machine.
///
/// The steps are measured in ascending order, all of forward before all of reverse. Between
/// the directions the locomotive is stopped and left the settle time to come to rest, so that a
/// decoder never gets the other direction at speed.
///
/// A pass counts for a step only if it began (`PassReading::begunAtMs`) at least the settle
/// time after the step was driven; earlier ones are kept as Settling. Which device direction
/// forward is on the loop is learned from the first valid pass that began after settling, in
/// whichever direction is measured first; from then on forward is that way and reverse the other,
/// and a pass the other way is rejected. A pass without a speed is rejected too, and one more than
/// 15 % from the median of the step's passes is rejected as an outlier. A step ends Ok once at
/// least MIN passes count and all lie within the tolerance of their mean, or once MAX count. A
/// step that has had MAX passes the wrong way or without a speed, or 3 × MAX passes in all, ends
/// Ok with what counted, or ends the run (NoCountablePass) when nothing did.
///
/// Stall: after the settle time, the stall time starts again with every pass that begins; if it
/// runs out, the step ends Stalled ("steht") and the run goes on, also when the last pass never
/// got its record (the locomotive stands in the section). Two stalls in a row in one direction
/// after a step of that direction ended Ok end the run (LocoStopped).
///
/// Silence of the device is the caller's to notice: deviceLost for a port that failed,
/// deviceSilent when the device announced a result and its record did not come within the
/// protocol's time-out. A device that says nothing at all looks like a locomotive that stands:
/// once the locomotive has moved in a direction, the two-stall rule ends the run.
///
/// Every end (completion, stop request, device, station, error, and the run's own reasons) sends
/// the driver speed 0, or an emergency stop where the end is a fault, before the store hears of
/// the end; after that the run ignores every call and never drives again.
class ProfileRun {
public:
    /// `driver` and `store` must outlive the run; `settings` must pass checkSettings.
    ///
    /// `earlier` are the steps an interrupted run with the same settings already finished, in
    /// the order measured: then only the legs without a finished result are driven (the first
    /// at once, without a turn), forward is the way those steps learned, and the stall rule
    /// counts on from them. results() holds only the steps this run measures.
    ProfileRun(RunSettings settings, LocoDriver& driver, RunStore& store,
               const std::vector<StepResult>& earlier = {});

    /// Tells the store and drives the first step. False (and nothing driven, the run ended with
    /// an Error) if the store refused the run.
    [[nodiscard]] bool start(std::int64_t nowMs);

    /// Lets time pass: ends the turn between directions or a stalled step.
    void tick(std::int64_t nowMs);

    /// The device opened a pass (168 or 169).
    void passBegan(PassDirection direction, std::int64_t nowMs);

    /// The record of a pass arrived and was evaluated.
    void passMeasured(const PassReading& reading, std::int64_t nowMs);

    /// The user, the window or a signal asks the run to stop.
    void stopRequested(StopCause cause, std::int64_t nowMs);

    /// The device's port failed.
    void deviceLost(std::int64_t nowMs);

    /// The device announced a result and its record did not come within the time-out.
    void deviceSilent(std::int64_t nowMs);

    /// The command station reported something that ends the run.
    void stationReported(StationReport report, std::int64_t nowMs);

    /// Any other error; `message` is shown to the user (Windows-1252).
    void failed(std::string message, std::int64_t nowMs);

    /// True once the run has ended (the stop has been sent).
    [[nodiscard]] bool ended() const { return m_end.has_value(); }

    /// How the run ended; none while it runs.
    [[nodiscard]] const std::optional<RunEnd>& end() const { return m_end; }

    /// Every finished step (Ok or Stalled) in the order measured.
    [[nodiscard]] const std::vector<StepResult>& results() const { return m_results; }

    /// The device direction of forward travel, once learned.
    [[nodiscard]] std::optional<PassDirection> forwardDirection() const { return m_forward; }

    /// Where the run stands at `nowMs`.
    [[nodiscard]] RunProgress progress(std::int64_t nowMs) const;

    /// The settings the run works with.
    [[nodiscard]] const RunSettings& settings() const { return m_settings; }

private:
    using Leg = StepKey;

    void beginLeg(std::int64_t nowMs);
    void driveCurrent(std::int64_t nowMs);
    void checkStepDone(std::int64_t nowMs);
    void finishStep(StepStatus status, std::int64_t nowMs);
    void advance(std::int64_t nowMs);
    void finish(EndReason reason, std::string message, std::int64_t nowMs);
    [[nodiscard]] bool turning() const { return m_turnStartedAtMs.has_value(); }
    [[nodiscard]] bool running() const { return m_started && !m_end; }

    RunSettings m_settings;
    LocoDriver& m_driver;
    RunStore& m_store;
    std::vector<Leg> m_legs;
    std::size_t m_leg = 0;
    bool m_started = false;
    bool m_storeOpen = false; ///< the store took the run's start, so it hears of its end
    std::int64_t m_startedAtMs = 0;
    std::optional<std::int64_t> m_turnStartedAtMs;
    std::int64_t m_stepSetAtMs = 0;
    std::int64_t m_lastBeganMs = 0; ///< latest pass begin, for the stall time
    std::optional<PassDirection> m_openPassDirection;
    StepResult m_current;
    std::vector<StepResult> m_results;
    std::optional<PassDirection> m_forward;
    bool m_movedThisDirection = false;
    int m_stallsInRow = 0;
    std::optional<RunEnd> m_end;
};

} // namespace quendar::profiling
