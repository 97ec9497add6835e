#include "matching/match_session.h"

#include "core/format.h"
#include "profiling/command_line.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quendar::matching {
namespace {

// What the decoder holds after `written` went onto a decoder that held `before`: the CVs the
// writes leave out stay as they were.
DecoderValues afterWriting(const DecoderValues& before, const DecoderValues& written) {
    DecoderValues after = written;
    if (!written.cv66) {
        after.cv66 = before.cv66;
    }
    if (!written.cv95) {
        after.cv95 = before.cv95;
    }
    if (!written.cv29) {
        after.cv29 = before.cv29;
    }
    if (written.method == MatchMethod::ThreePoint) {
        after.table = before.table;
        after.family = before.family;
    } else if (written.family == DecoderFamily::Nmra) {
        after.cv2 = before.cv2;
        after.cv5 = before.cv5;
        after.cv6 = before.cv6;
    } else {
        after.cv6 = before.cv6;
    }
    return after;
}

// The value at `step` before the trim: the top value here means the curve gives all it has.
double untrimmedLevel(DecoderValues values, int step, StepMode mode) {
    values.cv66.reset();
    values.cv95.reset();
    return driveLevel(values, step, mode, Travel::Forward);
}

// A speed above 0 and below any the locomotive runs at.
constexpr double kSlowest = 1e-6;

// The secant aim for a step measured at least twice, or none where the step stood, the target
// is standing, or no rising slope is known.
std::optional<double> secantAim(const std::vector<ModelPoint>& history, double targetKmh,
                                const SpeedModel& model) {
    if (history.size() < 2 || targetKmh <= 0.0) {
        return std::nullopt;
    }
    const ModelPoint& a = history[history.size() - 2];
    const ModelPoint& b = history.back();
    if (a.kmh <= 0.0 || b.kmh <= 0.0) {
        return std::nullopt;
    }
    // Close points give a slope made mostly of the passes' noise: then, or when the two points
    // disagree with the model by more than a factor 2, the model's slope there is taken.
    const double modelSlope = (model.speedAt(b.level + 5.0) - model.speedAt(b.level - 5.0)) / 10.0;
    double slope = std::abs(b.level - a.level) >= 3.0 ? (b.kmh - a.kmh) / (b.level - a.level) : 0.0;
    if (modelSlope > 0.0 && !(slope >= modelSlope / 2.0 && slope <= modelSlope * 2.0)) {
        slope = modelSlope;
    }
    if (!(slope > 0.0)) {
        return std::nullopt;
    }
    const double aim = std::clamp(b.level + (targetKmh - b.kmh) / slope, 0.0, kTopLevel);
    // No slope holds across the jump from standing: never aim below where it starts to move.
    return std::max(aim, model.levelFor(kSlowest).level);
}

// True if `a` lies nearer the target than `b`: fewer steps off, then less beyond the tolerance.
bool nearer(const MatchRound& a, const MatchRound& b) {
    const auto off = [](const MatchRound& round) {
        int count = 0;
        double beyond = 0.0;
        for (const StepDistance& distance : round.distances) {
            count += distance.within() ? 0 : 1;
            beyond += std::max(0.0, std::abs(distance.distanceKmh()) - distance.allowedKmh);
        }
        return std::pair{count, beyond};
    };
    return off(a) < off(b);
}

bool measures(RunDirections directions, Travel travel) {
    return directions == RunDirections::Both ||
           (travel == Travel::Forward) == (directions == RunDirections::Forward);
}

} // namespace

std::string offReasonText(OffReason reason) {
    switch (reason) {
    case OffReason::None:
        break;
    case OffReason::Stands:
        return "steht";
    case OffReason::BeyondReach:
        return "das Ziel liegt \xFC"
               "ber dem, was die Lok mit dem h\xF6"
               "chsten Wert erreicht";
    case OffReason::BelowReach:
        return "die Lok f\xE4hrt nicht langsamer an";
    case OffReason::NotSettled:
        return "in den Runden nicht eingeregelt";
    }
    return {};
}

std::vector<int> checkingSteps(StepMode mode, MatchMethod method) {
    const int top = profiling::highestStep(mode);
    if (method == MatchMethod::ThreePoint) {
        return {1, middleStep(mode), top};
    }
    const int every = mode == StepMode::Steps28 ? 4 : 16;
    std::vector<int> steps{1};
    for (int step = every; step < top; step += every) {
        steps.push_back(step);
    }
    steps.push_back(top);
    return steps;
}

MatchSession::MatchSession(MatchSettings settings, CvWriter& writer, MatchStore& store)
    : m_settings(std::move(settings)), m_writer(writer), m_store(store),
      m_current(m_settings.before), m_proposed(m_settings.before) {
    if (m_settings.method == MatchMethod::Table) {
        if (const std::optional<std::string> refusal = tableRefusal(m_settings.before.cv29)) {
            stop(*refusal);
        }
    }
}

std::vector<int> MatchSession::stepsToMeasure() const {
    if (!m_rounds.empty()) {
        return checkingSteps(m_settings.mode, m_settings.method);
    }
    if (!m_settings.firstSteps.empty()) {
        return m_settings.firstSteps;
    }
    std::vector<int> steps;
    for (int step = 1; step <= profiling::highestStep(m_settings.mode); ++step) {
        steps.push_back(step);
    }
    return steps;
}

double MatchSession::targetAt(int step) const {
    const bool forward = measures(m_settings.directions, Travel::Forward);
    const bool reverse = measures(m_settings.directions, Travel::Reverse);
    return matching::targetAt(
        m_settings.target, step,
        commonReach(forward ? &m_forward : nullptr, reverse ? &m_reverse : nullptr));
}

void MatchSession::measured(const std::vector<StepResult>& results, const profiling::RunEnd& end) {
    if (m_phase != MatchPhase::Measuring) {
        return;
    }
    if (end.reason != profiling::EndReason::Completed) {
        stop(profiling::endText(end));
        return;
    }
    MatchRound round;
    round.number = static_cast<int>(m_rounds.size());
    round.values = m_current;
    round.written = round.number == 0 ? std::vector<CvWrite>{} : m_lastWritten;
    round.measured = results;
    if (round.number == 1 && !m_settings.beforeKnown) {
        // Round 0's points sit at values that were only guessed.
        m_forward = SpeedModel{};
        m_reverse = SpeedModel{};
        m_forwardHistory.clear();
        m_reverseHistory.clear();
    }
    for (const StepResult& result : results) {
        if (result.status == profiling::StepStatus::Unfinished) {
            continue;
        }
        const bool stood = result.status == profiling::StepStatus::Stalled;
        const double level = driveLevel(m_current, result.step, m_settings.mode, result.travel);
        model(result.travel).add(level, stood ? 0.0 : result.kmh);
        (result.travel == Travel::Forward ? m_forwardHistory : m_reverseHistory)[result.step]
            .push_back({level, stood ? 0.0 : result.kmh});
        StepDistance distance;
        distance.travel = result.travel;
        distance.step = result.step;
        distance.level = level;
        distance.measuredKmh = stood ? 0.0 : result.kmh;
        round.distances.push_back(distance);
    }
    // Targets only after every point is in: step = speed may have just learned its reach.
    for (StepDistance& distance : round.distances) {
        distance.targetKmh = targetAt(distance.step);
        distance.allowedKmh = std::max(distance.targetKmh * m_settings.tolerancePercent / 100.0,
                                       m_settings.toleranceKmh);
        const double off = distance.distanceKmh();
        round.worst = std::max(round.worst, std::abs(off) / distance.allowedKmh);
        if (std::abs(off) <= distance.allowedKmh) {
            distance.reason = OffReason::None;
        } else if (distance.measuredKmh == 0.0) {
            distance.reason = OffReason::Stands;
        } else if (off < 0.0 &&
                   untrimmedLevel(m_current, distance.step, m_settings.mode) >= kTopLevel - 0.5) {
            distance.reason = OffReason::BeyondReach;
        } else if (off > 0.0 &&
                   model(distance.travel).stoodBetween(distance.level - 2.5, distance.level)) {
            distance.reason = OffReason::BelowReach;
        } else {
            distance.reason = OffReason::NotSettled;
        }
    }
    m_rounds.push_back(std::move(round));
    const MatchRound& done = m_rounds.back();
    if (m_store.roundFinished(done) == profiling::StoreResult::Failed) {
        stop("Die Runde lie\xDF sich nicht in der Bibliothek speichern.");
        return;
    }
    if (done.distances.empty()) {
        stop("Die Messung hat keine Stufe ergeben.");
        return;
    }
    if (done.number == 0) {
        propose();
        return;
    }
    if (!m_best || nearer(done, m_rounds[*m_best])) {
        m_best = m_rounds.size() - 1;
    }
    if (done.worst <= 1.0) {
        m_outcome = MatchOutcome::Matched;
        m_phase = MatchPhase::Ended;
        return;
    }
    // Steps that are off only because the locomotive cannot run that speed gain nothing from
    // another round.
    const bool outOfReachOnly =
        std::all_of(done.distances.begin(), done.distances.end(), [](const StepDistance& d) {
            return d.within() || d.reason == OffReason::BeyondReach ||
                   d.reason == OffReason::BelowReach;
        });
    if (done.number >= m_settings.maxRounds || outOfReachOnly) {
        const MatchRound& best = m_rounds[*m_best];
        // The writes that made the best round, again: what they left alone stays alone.
        if (best.number != done.number) {
            if (!send(best.written)) {
                return;
            }
            m_current = best.values;
        }
        m_outcome = MatchOutcome::RoundsOut;
        m_phase = MatchPhase::Ended;
        return;
    }
    propose();
}

SpeedModel& MatchSession::model(Travel travel) {
    return travel == Travel::Forward ? m_forward : m_reverse;
}

void MatchSession::propose() {
    CalculationInput input;
    input.mode = m_settings.mode;
    input.method = m_settings.method;
    input.family = m_settings.family;
    input.cv29 = m_current.cv29;
    input.forward = measures(m_settings.directions, Travel::Forward) ? &m_forward : nullptr;
    input.reverse = measures(m_settings.directions, Travel::Reverse) ? &m_reverse : nullptr;
    input.target = &m_settings.target;
    for (const int step : checkingSteps(m_settings.mode, m_settings.method)) {
        const double target = targetAt(step);
        if (const auto aim = secantAim(m_forwardHistory[step], target, m_forward)) {
            input.forwardAims.push_back({step, *aim});
        }
        if (const auto aim = secantAim(m_reverseHistory[step], target, m_reverse)) {
            input.reverseAims.push_back({step, *aim});
        }
    }
    m_proposed = calculateValues(input);
    m_phase = MatchPhase::Confirming;
}

void MatchSession::confirm() {
    if (m_phase != MatchPhase::Confirming) {
        return;
    }
    std::vector<CvWrite> writes = cvWrites(m_proposed);
    if (send(writes)) {
        m_current = afterWriting(m_current, m_proposed);
        m_lastWritten = std::move(writes);
        m_phase = MatchPhase::Measuring;
    }
}

void MatchSession::decline() {
    if (m_phase == MatchPhase::Confirming) {
        stop("Die Werte wurden nicht geschrieben.");
    }
}

bool MatchSession::send(const std::vector<CvWrite>& writes) {
    for (const CvWrite& cv : writes) {
        if (!m_writer.writeCvOnMain(m_settings.address, cv.cv, cv.value)) {
            // The writes before the refusal may be on the decoder: `current()` no longer knows it.
            stop("Die Zentrale hat CV " + formatInteger(cv.cv) + " nicht angenommen.");
            return false;
        }
    }
    return true;
}

void MatchSession::stop(std::string reason) {
    m_stopReason = std::move(reason);
    m_outcome = MatchOutcome::Stopped;
    m_phase = MatchPhase::Ended;
}

std::optional<int> MatchSession::exitCode() const {
    if (!m_outcome) {
        return std::nullopt;
    }
    switch (*m_outcome) {
    case MatchOutcome::Matched:
        return profiling::kExitCompleted;
    case MatchOutcome::RoundsOut:
        return profiling::kExitNotMatched;
    case MatchOutcome::Stopped:
        break;
    }
    return profiling::kExitStopped;
}

std::vector<StepDistance> MatchSession::stepsOff() const {
    std::vector<StepDistance> off;
    if (m_rounds.empty()) {
        return off;
    }
    const MatchRound& round =
        m_outcome == MatchOutcome::RoundsOut && m_best ? m_rounds[*m_best] : m_rounds.back();
    for (const StepDistance& distance : round.distances) {
        if (!distance.within()) {
            off.push_back(distance);
        }
    }
    return off;
}

} // namespace quendar::matching
