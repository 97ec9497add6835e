#include "profiling/profile_run.h"

#include "profiling/step_statistics.h"

#include <algorithm>
#include <utility>

namespace quendar::profiling {

ProfileRun::ProfileRun(RunSettings settings, LocoDriver& driver, RunStore& store,
                       const std::vector<StepResult>& earlier)
    : m_settings(std::move(settings)), m_driver(driver), m_store(store),
      m_legs(legsLeft(m_settings, earlier)) {
    if (!m_legs.empty()) {
        const CarriedOver carried = carriedOver(earlier, m_legs.front());
        m_forward = carried.forward;
        m_movedThisDirection = carried.moved;
        m_stallsInRow = carried.stallsInRow;
    }
}

bool ProfileRun::start(std::int64_t nowMs) {
    if (m_started || m_end) {
        return false;
    }
    m_started = true;
    m_startedAtMs = nowMs;
    if (m_store.runStarted(m_settings, nowMs) != StoreResult::Kept) {
        finish(EndReason::Error, "Die Messfahrt konnte nicht gespeichert werden", nowMs);
        return false;
    }
    m_storeOpen = true;
    if (m_legs.empty()) {
        finish(EndReason::Completed, {}, nowMs);
        return true;
    }
    beginLeg(nowMs);
    return true;
}

void ProfileRun::beginLeg(std::int64_t nowMs) {
    const Leg& leg = m_legs[m_leg];
    m_current = StepResult{};
    m_current.travel = leg.travel;
    m_current.step = leg.step;
    m_current.setAtMs = nowMs;
    if (m_leg > 0 && m_legs[m_leg - 1].travel != leg.travel) {
        m_movedThisDirection = false;
        m_stallsInRow = 0;
        m_turnStartedAtMs = nowMs;
        m_driver.stop();
        return;
    }
    driveCurrent(nowMs);
}

void ProfileRun::driveCurrent(std::int64_t nowMs) {
    m_stepSetAtMs = nowMs;
    m_current.setAtMs = nowMs;
    m_lastBeganMs = nowMs;
    m_driver.drive(m_current.step, m_current.travel);
}

void ProfileRun::advance(std::int64_t nowMs) {
    if (m_turnStartedAtMs && nowMs - *m_turnStartedAtMs >= m_settings.settleMs) {
        m_turnStartedAtMs.reset();
        driveCurrent(nowMs);
    }
}

void ProfileRun::tick(std::int64_t nowMs) {
    if (!running()) {
        return;
    }
    advance(nowMs);
    if (turning()) {
        return;
    }
    // A pass still open after the whole stall time is a locomotive standing in the section.
    const std::int64_t quietSince = std::max(m_stepSetAtMs + m_settings.settleMs, m_lastBeganMs);
    if (nowMs - quietSince >= m_settings.stallMs) {
        finishStep(StepStatus::Stalled, nowMs);
    }
}

void ProfileRun::passBegan(PassDirection direction, std::int64_t nowMs) {
    if (!running()) {
        return;
    }
    advance(nowMs);
    // Only a pass that follows a finished one restarts the stall time: a device that keeps
    // announcing passes whose records never come would otherwise hold the step for ever.
    if (!m_openPassDirection) {
        m_lastBeganMs = nowMs;
    }
    m_openPassDirection = direction;
}

void ProfileRun::passMeasured(const PassReading& reading, std::int64_t nowMs) {
    if (!running()) {
        return;
    }
    advance(nowMs);
    m_openPassDirection.reset();
    RecordedPass pass{reading, PassVerdict::Settling};
    if (!turning() && reading.begunAtMs - m_stepSetAtMs >= m_settings.settleMs) {
        if (!reading.valid) {
            pass.verdict = PassVerdict::Invalid;
        } else {
            if (!m_forward) {
                m_forward = m_current.travel == Travel::Forward ? reading.direction
                                                                : opposite(reading.direction);
            }
            const PassDirection expected =
                m_current.travel == Travel::Forward ? *m_forward : opposite(*m_forward);
            pass.verdict =
                reading.direction == expected ? PassVerdict::Counted : PassVerdict::WrongDirection;
        }
    }
    m_current.passes.push_back(pass);
    if (pass.verdict == PassVerdict::Settling) {
        return;
    }
    judgeCandidates(m_current.passes);
    checkStepDone(nowMs);
}

void ProfileRun::checkStepDone(std::int64_t nowMs) {
    std::vector<double> counted;
    int unusable = 0;
    int taken = 0;
    for (const RecordedPass& pass : m_current.passes) {
        if (pass.verdict == PassVerdict::Counted) {
            counted.push_back(pass.reading.mmPerS);
        } else if (pass.verdict == PassVerdict::WrongDirection ||
                   pass.verdict == PassVerdict::Invalid) {
            ++unusable;
        }
        if (pass.verdict != PassVerdict::Settling) {
            ++taken;
        }
    }
    const int count = static_cast<int>(counted.size());
    if (count >= m_settings.maxPasses ||
        (count >= m_settings.minPasses && spreadPercent(counted) <= m_settings.tolerancePercent)) {
        finishStep(StepStatus::Ok, nowMs);
        return;
    }
    // A step whose passes keep running the wrong way, giving no speed, or scattering does not
    // hold the run for ever: it ends with what counted, and without any counted pass the
    // locomotive is not doing what it is told.
    if (unusable >= m_settings.maxPasses || taken >= 3 * m_settings.maxPasses) {
        if (count > 0) {
            finishStep(StepStatus::Ok, nowMs);
        } else {
            finish(EndReason::NoCountablePass, {}, nowMs);
        }
    }
}

void ProfileRun::finishStep(StepStatus status, std::int64_t nowMs) {
    m_current.status = status;
    m_current.endedAtMs = nowMs;
    summarise(m_current);
    m_results.push_back(m_current);
    if (m_store.stepFinished(m_results.back()) != StoreResult::Kept) {
        finish(EndReason::Error, "Die Stufe konnte nicht gespeichert werden", nowMs);
        return;
    }
    if (status == StepStatus::Ok) {
        m_movedThisDirection = true;
        m_stallsInRow = 0;
    } else if (m_movedThisDirection && ++m_stallsInRow >= 2) {
        finish(EndReason::LocoStopped, {}, nowMs);
        return;
    }
    if (++m_leg == m_legs.size()) {
        finish(EndReason::Completed, {}, nowMs);
        return;
    }
    beginLeg(nowMs);
}

void ProfileRun::stopRequested(StopCause cause, std::int64_t nowMs) {
    switch (cause) {
    case StopCause::User:
        finish(EndReason::UserStop, {}, nowMs);
        return;
    case StopCause::WindowClosed:
        finish(EndReason::WindowClosed, {}, nowMs);
        return;
    case StopCause::Signal:
        finish(EndReason::Signal, {}, nowMs);
        return;
    }
}

void ProfileRun::deviceLost(std::int64_t nowMs) {
    finish(EndReason::DeviceLost, {}, nowMs);
}

void ProfileRun::deviceSilent(std::int64_t nowMs) {
    finish(EndReason::DeviceSilent, {}, nowMs);
}

void ProfileRun::stationReported(StationReport report, std::int64_t nowMs) {
    switch (report) {
    case StationReport::NoAnswer:
        finish(EndReason::StationSilent, {}, nowMs);
        return;
    case StationReport::ShortCircuit:
        finish(EndReason::ShortCircuit, {}, nowMs);
        return;
    case StationReport::EmergencyStop:
        finish(EndReason::StationEmergencyStop, {}, nowMs);
        return;
    case StationReport::TrackPowerOff:
        finish(EndReason::TrackPowerOff, {}, nowMs);
        return;
    }
}

void ProfileRun::failed(std::string message, std::int64_t nowMs) {
    finish(EndReason::Error, std::move(message), nowMs);
}

void ProfileRun::finish(EndReason reason, std::string message, std::int64_t nowMs) {
    if (m_end) {
        return;
    }
    // The stop goes out first, whatever happens to the bookkeeping after it.
    if (isFault(reason)) {
        m_driver.emergencyStop();
    } else {
        m_driver.stop();
    }
    RunEnd end{reason, std::move(message), nowMs, std::nullopt};
    if (m_started && m_leg < m_legs.size() && m_current.status == StepStatus::Unfinished) {
        m_current.endedAtMs = nowMs;
        summarise(m_current);
        end.unfinished = m_current;
    }
    m_end = std::move(end);
    m_turnStartedAtMs.reset();
    m_openPassDirection.reset();
    if (m_storeOpen) {
        m_store.runEnded(*m_end);
    }
}

RunProgress ProfileRun::progress(std::int64_t nowMs) const {
    RunProgress progress;
    progress.stepCount = m_legs.size();
    if (!m_started) {
        progress.phase = m_end ? RunPhase::Ended : RunPhase::NotStarted;
        return progress;
    }
    progress.elapsedMs = (m_end ? m_end->endedAtMs : nowMs) - m_startedAtMs;
    const std::size_t leg = std::min(m_leg, m_legs.empty() ? 0 : m_legs.size() - 1);
    if (!m_legs.empty()) {
        progress.travel = m_legs[leg].travel;
        progress.step = m_legs[leg].step;
        progress.stepNumber = leg + 1;
    }
    if (m_end) {
        progress.phase = RunPhase::Ended;
    } else if (turning()) {
        progress.phase = RunPhase::Turning;
    } else if (nowMs - m_stepSetAtMs < m_settings.settleMs) {
        progress.phase = RunPhase::Settling;
    } else {
        progress.phase = RunPhase::Measuring;
    }
    if (progress.phase != RunPhase::Ended) {
        for (const RecordedPass& pass : m_current.passes) {
            progress.counted += pass.verdict == PassVerdict::Counted ? 1 : 0;
            progress.rejected += isRejected(pass.verdict) ? 1 : 0;
        }
        progress.passUnderWay = m_openPassDirection;
    }
    if (!m_results.empty()) {
        const std::int64_t lastEnd = m_results.back().endedAtMs;
        const std::int64_t perStep =
            (lastEnd - m_startedAtMs) / static_cast<std::int64_t>(m_results.size());
        const auto stepsLeft = static_cast<std::int64_t>(m_legs.size() - m_results.size());
        const std::int64_t inCurrent = (m_end ? lastEnd : nowMs) - lastEnd;
        progress.remainingMs =
            m_end ? 0 : std::max<std::int64_t>(0, perStep * stepsLeft - inCurrent);
    }
    return progress;
}

} // namespace quendar::profiling
