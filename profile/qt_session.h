#pragma once
// The profiling session on the event loop: the 100 ms timer, the Qt line to the station and the
// device's serial port.

#include "device/qt_serial_port.h"
#include "profile/profile_session.h"
#include "station/qt_open_station.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quendar::profile {

/// Milliseconds since some fixed moment; the run's clock.
using SessionClock = std::function<std::int64_t()>;

/// A ProfileSession driven by a QTimer over an opened station link and the device's port.
class QtProfileSession final : public QObject {
    Q_OBJECT
public:
    /// `link` is an opened station; `store` and `clock` must outlive the session. `earlier`:
    /// the steps of the interrupted run this session continues, if it does.
    QtProfileSession(std::unique_ptr<StationLink> link, int deviceCom, profiling::RunStore& store,
                     profiling::RunSettings settings, SessionClock clock,
                     const std::vector<profiling::StepResult>& earlier = {},
                     QObject* parent = nullptr);
    ~QtProfileSession() override;

    /// Opens the device and starts the timer; false (and the station let go) when the device's
    /// port does not open.
    [[nodiscard]] bool start();
    /// Asks the run to stop; the stop goes out on the wire before this returns.
    void requestStop(profiling::StopCause cause);

    [[nodiscard]] const ProfileSession& session() const { return *m_session; }
    [[nodiscard]] std::int64_t nowMs() const { return m_clock(); }

signals:
    /// A step was measured (or found stalled); the run's results have grown by one.
    void stepFinished();
    /// Every tick while running, for the window's live view.
    void ticked();
    /// The session has finished: the run ended (or never started) and the station was let go.
    void finished();

private:
    void onTick();
    void checkFinished();

    std::unique_ptr<StationLink> m_link;
    QtSerialPort m_port;
    SessionClock m_clock;
    std::unique_ptr<ProfileSession> m_session;
    QTimer m_timer;
    std::size_t m_reported = 0;
    bool m_finishedSent = false;
};

} // namespace quendar::profile
