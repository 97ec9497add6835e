#include "profile/qt_match.h"

#include "core/text.h"
#include "device/device_link.h"
#include "profile/run_setup.h"
#include "profiling/report.h"

#include <QTimer>

namespace quendar::profile {

using namespace quendar::profiling;

StationCvWriter::StationCvWriter(StationAddress address, SessionClock clock)
    : m_address(std::move(address)), m_clock(std::move(clock)) {}

StationCvWriter::~StationCvWriter() {
    letGo();
}

bool StationCvWriter::writeCvOnMain(int address, int cv, int value) {
    if (!m_link) {
        OpenedStation opened = openStation(m_address, m_clock());
        if (!opened.link) {
            m_error = opened.error;
            return false;
        }
        m_link = std::move(opened.link);
    }
    return m_link->station().writeCvOnMain(address, cv, value) == StationError::None;
}

void StationCvWriter::letGo() {
    if (m_link) {
        m_link->close(StopKind::Normal);
        m_link.reset();
    }
}

QtMatchRunner::QtMatchRunner(LocoLibrary& library, std::int64_t locoId, std::int64_t matchingId,
                             MatchRunParts parts, matching::MatchSettings settings,
                             SessionClock clock, QObject* parent)
    : QObject(parent), m_library(library), m_locoId(locoId), m_parts(std::move(parts)),
      m_clock(std::move(clock)), m_writer(m_parts.station, m_clock),
      m_store(library, locoId, matchingId, m_writer, systemWallClockMs),
      m_session(std::move(settings), m_store, m_store) {}

QtMatchRunner::~QtMatchRunner() {
    // The measurement's own teardown stops the locomotive while its line is still there.
    m_measuring.reset();
}

void QtMatchRunner::start() {
    QTimer::singleShot(0, this, &QtMatchRunner::measureNext);
}

std::optional<int> QtMatchRunner::exitCode() const {
    if (!m_finished) {
        return std::nullopt;
    }
    if (!m_problem.empty()) {
        return kExitBadArguments;
    }
    return m_session.exitCode().value_or(kExitStopped);
}

void QtMatchRunner::confirm() {
    if (m_session.phase() != matching::MatchPhase::Confirming) {
        return;
    }
    m_session.confirm();
    m_writer.letGo();
    if (!m_writer.error().empty()) {
        fail(cp1252ToUtf8(m_writer.error()));
        return;
    }
    checkState();
}

void QtMatchRunner::decline() {
    if (m_session.phase() != matching::MatchPhase::Confirming) {
        return;
    }
    m_session.decline();
    checkState();
}

void QtMatchRunner::requestStop(StopCause cause) {
    m_stopRequested = true;
    if (m_measuring && !m_measuring->session().finished()) {
        m_measuring->requestStop(cause);
    } else if (m_session.phase() == matching::MatchPhase::Confirming) {
        decline();
    }
}

void QtMatchRunner::checkState() {
    if (m_finished) {
        return;
    }
    switch (m_session.phase()) {
    case matching::MatchPhase::Ended:
        m_finished = true;
        emit finished();
        return;
    case matching::MatchPhase::Confirming:
        emit confirming();
        return;
    case matching::MatchPhase::Measuring:
        QTimer::singleShot(0, this, &QtMatchRunner::measureNext);
        return;
    }
}

void QtMatchRunner::fail(std::string problem) {
    m_problem = std::move(problem);
    m_finished = true;
    emit finished();
}

void QtMatchRunner::measureNext() {
    if (m_finished || m_session.phase() != matching::MatchPhase::Measuring || m_measuring) {
        return;
    }
    if (m_stopRequested) {
        fail("Angleichen angehalten");
        return;
    }
    RunSettings run = m_parts.run;
    run.steps = m_session.stepsToMeasure();
    m_runStore = std::make_unique<LibraryRunStore>(m_library, m_locoId,
                                                   stationText(m_parts.station), systemWallClockMs);
    OpenedStation station = openStation(m_parts.station, m_clock());
    if (!station.link) {
        fail(cp1252ToUtf8(station.error));
        return;
    }
    m_measuring = std::make_unique<QtProfileSession>(std::move(station.link), m_parts.deviceCom,
                                                     *m_runStore, run, m_clock);
    connect(m_measuring.get(), &QtProfileSession::stepFinished, this, &QtMatchRunner::stepFinished);
    connect(m_measuring.get(), &QtProfileSession::ticked, this, &QtMatchRunner::ticked);
    // Queued: the session that says it has finished is let go here.
    connect(m_measuring.get(), &QtProfileSession::finished, this, &QtMatchRunner::onMeasured,
            Qt::QueuedConnection);
    if (!m_measuring->start()) {
        m_measuring.reset();
        fail(cp1252ToUtf8(portNotOpenedText(m_parts.deviceCom)));
    }
}

void QtMatchRunner::onMeasured() {
    if (!m_measuring) {
        return;
    }
    const std::unique_ptr<QtProfileSession> done = std::move(m_measuring);
    const ProfileSession& result = done->session();
    switch (result.problem()) {
    case SessionProblem::None:
        break;
    case SessionProblem::DeviceNotOpened:
        fail(cp1252ToUtf8(portNotOpenedText(m_parts.deviceCom)));
        return;
    case SessionProblem::StationUnreachable:
        fail("die Zentrale " + stationText(m_parts.station) + " antwortet nicht");
        return;
    case SessionProblem::StoreRefused:
        fail(libraryErrorText(m_runStore->lastError()));
        return;
    }
    (void)keepScale(m_library, m_locoId, cp1252ToUtf8(result.deviceScale()));
    const std::optional<RunEnd>& end = result.run().end();
    if (!end) {
        RunEnd cut;
        cut.reason = EndReason::UserStop;
        m_session.measured(result.run().results(), cut);
    } else {
        if (end->reason != EndReason::Completed) {
            m_measurementEnd = cp1252ToUtf8(endText(*end));
        }
        m_store.measuredInRun(m_runStore->runId());
        m_session.measured(result.run().results(), *end);
    }
    // Ending out of reach may have sent the best round's values again.
    m_writer.letGo();
    emit roundFinished();
    checkState();
}

} // namespace quendar::profile
