#pragma once
// The closed loop of a speed matching: measure, work out the values, have them agreed, write them
// on the main, measure again at a few checking steps, correct, until the curve lies on the target
// or the rounds run out. It runs no profiling itself: the caller runs each measurement as an
// ordinary profiling run over the steps asked for and hands in what it measured.

#include "matching/calculation.h"
#include "profiling/run_end.h"
#include "profiling/run_store.h"
#include "profiling/step_result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quendar::matching {

using profiling::RunDirections;
using profiling::StepResult;

/// Writes a CV by programming on the main, through the station of the profiling run.
class CvWriter {
public:
    virtual ~CvWriter() = default;
    /// Writes `value` into `cv` of the decoder at `address`. False: the station did not take it.
    [[nodiscard]] virtual bool writeCvOnMain(int address, int cv, int value) = 0;
};

/// Why a checking step is still off the target.
enum class OffReason {
    None,        ///< within the tolerance
    Stands,      ///< the locomotive does not move at the step
    BeyondReach, ///< too slow with the top value (before the trim): beyond what it reaches
    BelowReach,  ///< too fast, and it stood within 2.5 values below: it starts no slower
    NotSettled,  ///< still being corrected when the rounds ran out
};

/// The German words for `reason` (Windows-1252), e.g. "steht"; empty for None.
[[nodiscard]] std::string offReasonText(OffReason reason);

/// How far one measured step lies from its target.
struct StepDistance {
    Travel travel = Travel::Forward;
    int step = 0;
    double targetKmh = 0.0;
    double measuredKmh = 0.0; ///< 0 where it stood
    double level = 0.0;       ///< the internal value the step ran with, as modelled
    double allowedKmh = 0.0;  ///< the tolerance at this step
    OffReason reason = OffReason::None;
    [[nodiscard]] double distanceKmh() const { return measuredKmh - targetKmh; }
    [[nodiscard]] bool within() const { return reason == OffReason::None; }
};

/// One round: the values the decoder held while it was measured, the writes that put them
/// there (none for round 0, the first measurement), the measured steps and their distances.
struct MatchRound {
    int number = 0;
    DecoderValues values;
    std::vector<CvWrite> written;
    std::vector<StepResult> measured;
    std::vector<StepDistance> distances;
    /// The largest distance in units of its step's tolerance: 1 or less is matched.
    double worst = 0.0;
};

/// Keeps every round as it ends.
class MatchStore {
public:
    virtual ~MatchStore() = default;
    /// A round has been measured. Failed: the matching ends.
    virtual profiling::StoreResult roundFinished(const MatchRound& round) = 0;
};

/// What a matching is asked to do.
struct MatchSettings {
    int address = 3;
    StepMode mode = StepMode::Steps28;
    RunDirections directions = RunDirections::Both;
    MatchMethod method = MatchMethod::ThreePoint;
    DecoderFamily family = DecoderFamily::Nmra;
    TargetCurve target;
    DecoderValues before; ///< what the decoder holds now, as far as known; its cv29 is used
    /// False when the library does not know the curve's values on the decoder: `before` is then
    /// the factory's guess, and the first measurement only aims the first write; from the first
    /// measurement after a write on, only points measured under written values are trusted.
    bool beforeKnown = true;
    std::vector<int> firstSteps; ///< the first, full measurement; empty: every step of the mode
    int maxRounds = 4;
    double tolerancePercent = 3.0; ///< a checking step is matched within ± the larger of these
    double toleranceKmh = 1.0;
};

/// The steps measured again after each write: 1, the middle step and the top step for
/// three-point (the three points it sets); for the table step 1, every 4th step and the top in 28
/// steps (8 steps), step 1, every 16th and 126 in 128 steps (9 steps).
[[nodiscard]] std::vector<int> checkingSteps(StepMode mode, MatchMethod method);

/// Where a matching stands.
enum class MatchPhase {
    Measuring,  ///< waiting for the measurement of stepsToMeasure()
    Confirming, ///< values worked out: waiting for the user to agree (or decline)
    Ended,
};

/// How a matching ended.
enum class MatchOutcome {
    Matched,   ///< every checking step within the tolerance
    RoundsOut, ///< the rounds ran out, or only steps out of reach are left; the best values
               ///< are the ones written
    Stopped,   ///< a measurement did not complete or gave no step, a write or the store failed,
               ///< or the user declined
};

/// The closed loop.
///
/// Round 0 is the first measurement over `firstSteps` with the decoder as it is. Every later
/// round writes the values worked out (after confirm()) and measures the checking steps. Each
/// measured step joins its direction's SpeedModel at the internal value it ran with (points of
/// round 0 only until round 1 when the values before were not known). A checking step that moved
/// in its last two measurements is then aimed by the secant through those two points, which
/// converges where the model's straight pieces would keep falling short on a bent curve; the
/// model's slope there replaces the secant's when the points lie less than 3 values apart or
/// their slope differs from the model's by more than a factor 2, and no aim goes below where the
/// locomotive starts to move. The steps between follow (see CalculationInput).
///
/// The loop ends Matched when every checking step is within the tolerance; RoundsOut after
/// `maxRounds` writes, or as soon as every step still off is BeyondReach or BelowReach (no round
/// can bring those in), sending the writes of the best round again if that was not the last (the
/// best: the fewest checking steps off, then the least distance beyond the tolerance); or
/// Stopped. Each measurement is an ordinary profiling run, which stops the locomotive at its end,
/// so the locomotive stands whenever values are written.
class MatchSession {
public:
    /// `writer` and `store` must outlive the session. A table method needs `before.cv29`; use
    /// tableRefusal() before.
    MatchSession(MatchSettings settings, CvWriter& writer, MatchStore& store);

    /// The steps the caller measures next (in the settings' directions).
    [[nodiscard]] std::vector<int> stepsToMeasure() const;

    /// A measurement has ended with `end`; `results` are its steps. Anything but a completed run
    /// ends the matching Stopped.
    void measured(const std::vector<StepResult>& results, const profiling::RunEnd& end);

    /// The values waiting for agreement (Confirming), or last written.
    [[nodiscard]] const DecoderValues& proposed() const { return m_proposed; }

    /// The writes confirm() would send.
    [[nodiscard]] std::vector<CvWrite> proposedWrites() const { return cvWrites(m_proposed); }

    /// The user agrees: the values are written and the next measurement is the checking steps.
    void confirm();

    /// The user does not want the values written: the matching ends Stopped.
    void decline();

    /// What the matching was asked to do.
    [[nodiscard]] const MatchSettings& settings() const { return m_settings; }

    [[nodiscard]] MatchPhase phase() const { return m_phase; }
    [[nodiscard]] std::optional<MatchOutcome> outcome() const { return m_outcome; }

    /// 0 matched, 3 rounds ran out, 1 stopped; none while running.
    [[nodiscard]] std::optional<int> exitCode() const;

    /// Every round so far, round 0 first.
    [[nodiscard]] const std::vector<MatchRound>& rounds() const { return m_rounds; }

    /// The values on the decoder now, as far as this session knows.
    [[nodiscard]] const DecoderValues& current() const { return m_current; }

    /// The checking steps of the best round that are still off (after RoundsOut), or of the
    /// last round.
    [[nodiscard]] std::vector<StepDistance> stepsOff() const;

    /// For Stopped: the German reason (Windows-1252).
    [[nodiscard]] const std::string& stopReason() const { return m_stopReason; }

private:
    void propose();
    [[nodiscard]] SpeedModel& model(Travel travel);
    [[nodiscard]] bool send(const std::vector<CvWrite>& writes);
    [[nodiscard]] double targetAt(int step) const;
    void stop(std::string reason);

    MatchSettings m_settings;
    CvWriter& m_writer;
    MatchStore& m_store;
    SpeedModel m_forward;
    SpeedModel m_reverse;
    /// Each step's measured points in the order measured, per direction, for the secant.
    std::map<int, std::vector<ModelPoint>> m_forwardHistory;
    std::map<int, std::vector<ModelPoint>> m_reverseHistory;
    DecoderValues m_current;
    DecoderValues m_proposed;
    std::vector<CvWrite> m_lastWritten;
    std::vector<MatchRound> m_rounds;
    std::optional<std::size_t> m_best; ///< index into m_rounds, rounds after a write only
    MatchPhase m_phase = MatchPhase::Measuring;
    std::optional<MatchOutcome> m_outcome;
    std::string m_stopReason;
};

} // namespace quendar::matching
