#include "profile/qt_session.h"

namespace quendar::profile {

QtProfileSession::QtProfileSession(std::unique_ptr<StationLink> link, int deviceCom,
                                   profiling::RunStore& store, profiling::RunSettings settings,
                                   SessionClock clock,
                                   const std::vector<profiling::StepResult>& earlier,
                                   QObject* parent)
    : QObject(parent), m_link(std::move(link)), m_clock(std::move(clock)) {
    StationLink* line = m_link.get();
    m_session =
        std::make_unique<ProfileSession>(SessionParts{m_link->station(), m_port, deviceCom, store,
                                                      [line](StopKind how) { line->close(how); }},
                                         std::move(settings), earlier);
    // The device's conversation runs at the same 100 ms as the main program's.
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &QtProfileSession::onTick);
}

QtProfileSession::~QtProfileSession() {
    // The session's own teardown stops the locomotive while the link is still there.
    m_session.reset();
}

bool QtProfileSession::start() {
    const bool started = m_session->start(m_clock());
    if (started) {
        m_timer.start();
    }
    checkFinished();
    return started;
}

void QtProfileSession::requestStop(profiling::StopCause cause) {
    m_session->requestStop(cause, m_clock());
    checkFinished();
}

void QtProfileSession::onTick() {
    const std::int64_t now = m_clock();
    if (m_link->lost()) {
        m_session->stationLost(now);
    } else {
        // Each finished step is committed to the library inside this call; the commit waits
        // for the disk (tens of ms), which the tick can afford: the device's bytes wait in the
        // port meanwhile.
        m_session->step(now);
    }
    const std::size_t done = m_session->run().results().size();
    while (m_reported < done) {
        ++m_reported;
        emit stepFinished();
    }
    emit ticked();
    checkFinished();
}

void QtProfileSession::checkFinished() {
    if (m_session->finished() && !m_finishedSent) {
        m_finishedSent = true;
        m_timer.stop();
        emit finished();
    }
}

} // namespace quendar::profile
