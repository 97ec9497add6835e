#pragma once
// One profiling run wired to the world: the command station that drives the locomotive, the
// device's conversation that reports the passes, and the store that keeps them. It owns no clock
// and no timer: the owner calls step() every 100 ms with the time, so tests can run it on a
// simulated layout as fast as they like.

#include "core/evaluation.h"
#include "core/ui.h"
#include "device/device_link.h"
#include "device/protocol.h"
#include "device/serial_port.h"
#include "profiling/loco_driver.h"
#include "profiling/profile_run.h"
#include "profiling/run_store.h"
#include "station/command_station.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quendar::profile {

/// The parts a session works with; all must outlive it.
struct SessionParts {
    /// An opened station (its conversation begun).
    CommandStation& station;
    /// The device's port, closed; the session opens it.
    SerialPort& devicePort;
    /// The n of the device's "COM" n.
    int deviceCom = 0;
    profiling::RunStore& store;
    /// Stops every driven locomotive and lets go of the station; by default the station's own
    /// close(). A Qt line gives its bytes time to leave here.
    std::function<void(StopKind)> closeStation;
};

/// Why a session did not get to its run.
enum class SessionProblem {
    None,
    DeviceNotOpened,    ///< the device's port did not open
    StationUnreachable, ///< the station never answered
    StoreRefused,       ///< the library did not take the run
};

/// Where a session stands.
enum class SessionPhase {
    NotStarted,
    WaitingForStation, ///< the device is open; the run starts once the station is heard
    Running,
    Finished, ///< the run ended (or never started) and the station has been let go
};

/// A profiling run with its station and device.
///
/// The run starts only once the station has answered, so a station out of reach is a problem at
/// the start and not a run that ends at once. Every end of the run (its own, a stop request, the
/// device's port failing or falling silent, the station's reports or its silence, an error)
/// leaves the locomotive with speed 0, or an emergency stop for a fault, sent before the station
/// is let go; the track power is not touched.
class ProfileSession {
public:
    /// `earlier`: the steps an interrupted run with these settings already kept, when this
    /// session continues it (see ProfileRun).
    ProfileSession(SessionParts parts, profiling::RunSettings settings,
                   const std::vector<profiling::StepResult>& earlier = {});
    ~ProfileSession();
    ProfileSession(const ProfileSession&) = delete;
    ProfileSession& operator=(const ProfileSession&) = delete;

    /// Opens the device's port and waits for the station. False (Finished, the station let go)
    /// when the port does not open.
    [[nodiscard]] bool start(std::int64_t nowMs);

    /// The 100 ms tick: the device's conversation, the station's keep-alive and reports, the run's
    /// time. Once the run has ended, lets go of the station and closes the device's port.
    void step(std::int64_t nowMs);

    /// The user, the window or a signal asks to stop; before the run starts it simply ends.
    void requestStop(profiling::StopCause cause, std::int64_t nowMs);

    /// The line to the station has gone away.
    void stationLost(std::int64_t nowMs);

    /// Any other error (message in Windows-1252).
    void fail(std::string message, std::int64_t nowMs);

    [[nodiscard]] SessionPhase phase() const { return m_phase; }
    [[nodiscard]] SessionProblem problem() const { return m_problem; }
    [[nodiscard]] bool finished() const { return m_phase == SessionPhase::Finished; }
    [[nodiscard]] const profiling::ProfileRun& run() const { return m_run; }
    /// The scale's label of the last valid pass as the device reported it (Windows-1252); empty
    /// before one.
    [[nodiscard]] const std::string& deviceScale() const { return m_deviceScale; }

private:
    class Driver;
    class Panel;
    class Evaluator;
    class Lines;
    class PortSource;

    void takeStationReports(std::int64_t nowMs);
    void letGo();

    SessionParts m_parts;
    std::unique_ptr<Driver> m_driver;
    profiling::ProfileRun m_run;
    std::unique_ptr<Panel> m_panel;
    std::unique_ptr<Evaluator> m_evaluator;
    std::unique_ptr<Lines> m_lines;
    std::unique_ptr<PortSource> m_portSource;
    std::unique_ptr<DeviceProtocol> m_protocol;
    SessionPhase m_phase = SessionPhase::NotStarted;
    SessionProblem m_problem = SessionProblem::None;
    std::int64_t m_nowMs = 0;
    std::string m_deviceScale;
};

} // namespace quendar::profile
