#include "profile/profile_session.h"

#include "core/measurement.h"
#include "device/port_access.h"

#include <utility>

namespace quendar::profile {

using profiling::PassDirection;
using profiling::PassReading;
using profiling::Travel;

// The run's orders as the station's commands for the one locomotive.
class ProfileSession::Driver final : public profiling::LocoDriver {
public:
    Driver(CommandStation& station, const profiling::RunSettings& settings)
        : m_station(station), m_address(settings.address),
          m_mode(settings.stepMode == profiling::StepMode::Steps28 ? StepMode::Steps28
                                                                   : StepMode::Steps128) {}

    void drive(int step, Travel travel) override {
        m_direction = travel == Travel::Forward ? Direction::Forward : Direction::Reverse;
        (void)m_station.drive(m_address, step, m_direction, m_mode);
    }
    // A refused command shows as the station's silence or a lost line; the close that follows
    // every end sends the stop once more.
    void stop() override { (void)m_station.drive(m_address, 0, m_direction, m_mode); }
    void emergencyStop() override { (void)m_station.emergencyStop(m_address); }

private:
    CommandStation& m_station;
    int m_address;
    StepMode m_mode;
    Direction m_direction = Direction::Forward;
};

// The device's 168/169 is the moment a pass begins, with its direction.
class ProfileSession::Panel final : public PanelControl {
public:
    explicit Panel(ProfileSession& session) : m_session(session) {}

    void showDashes() override {}
    void startRunningLight(RunDirection direction) override {
        if (direction == RunDirection::Off) {
            return;
        }
        m_open = direction == RunDirection::LeftToRight ? PassDirection::LeftToRight
                                                        : PassDirection::RightToLeft;
        m_begunAtMs = m_session.m_nowMs;
        m_session.m_run.passBegan(*m_open, m_session.m_nowMs);
    }
    void stopRunningLight() override {}
    void setReady(bool) override {}
    void showDigitImages(int, int, int) override {}

    /// The pass whose record is awaited, and when it began.
    std::optional<PassDirection> m_open;
    std::int64_t m_begunAtMs = 0;

private:
    ProfileSession& m_session;
};

// Each checked record becomes the pass's reading, evaluated exactly as the main program does.
class ProfileSession::Evaluator final : public ResultEvaluator {
public:
    explicit Evaluator(ProfileSession& session) : m_session(session) {}

    void evaluateRecord(const MeasurementRecord& record) override {
        Panel& panel = *m_session.m_panel;
        if (!panel.m_open) {
            return; // a record without a begun pass (the device was mid-pass at the start)
        }
        const Measurement value = measurementOf(record);
        PassReading reading;
        reading.direction = *panel.m_open;
        reading.begunAtMs = panel.m_begunAtMs;
        reading.endedAtMs = m_session.m_nowMs;
        reading.valid = value.validity == MeasurementValidity::Valid && value.timeMs > 0.0;
        if (reading.valid) {
            reading.mmPerS = static_cast<double>(value.distanceMm) * 1000.0 / value.timeMs;
            reading.kmh = value.speedKmh;
            reading.mph = kmhToMph(value.speedKmh);
            m_session.m_deviceScale = value.scale;
        }
        panel.m_open.reset();
        m_session.m_run.passMeasured(reading, m_session.m_nowMs);
    }
    void clearResultTexts() override {}

private:
    ProfileSession& m_session;
};

// The conversation's texts are for the main window; here the protocol's state tells the story.
class ProfileSession::Lines final : public StatusLines {
public:
    void setLineText(Line, std::string_view) override {}
};

class ProfileSession::PortSource final : public PortNumberSource {
public:
    PortSource(SerialPort& port, int com) : m_port(port), m_com(com) {}
    [[nodiscard]] int portNumber() const override { return m_com; }
    [[nodiscard]] bool portLost() const override { return m_port.lost(); }
    [[nodiscard]] PortAccess portLossReason() const override { return m_port.lossReason(); }

private:
    SerialPort& m_port;
    int m_com;
};

ProfileSession::ProfileSession(SessionParts parts, profiling::RunSettings settings,
                               const std::vector<profiling::StepResult>& earlier)
    : m_parts(std::move(parts)), m_driver(std::make_unique<Driver>(m_parts.station, settings)),
      m_run(std::move(settings), *m_driver, m_parts.store, earlier),
      m_panel(std::make_unique<Panel>(*this)), m_evaluator(std::make_unique<Evaluator>(*this)),
      m_lines(std::make_unique<Lines>()),
      m_portSource(std::make_unique<PortSource>(m_parts.devicePort, m_parts.deviceCom)) {
    if (!m_parts.closeStation) {
        CommandStation& station = m_parts.station;
        m_parts.closeStation = [&station](StopKind how) { station.close(how); };
    }
    m_protocol = std::make_unique<DeviceProtocol>(m_parts.devicePort, *m_portSource, *m_evaluator,
                                                  *m_lines, *m_panel);
}

ProfileSession::~ProfileSession() {
    // A session torn down while running still leaves no locomotive running.
    if (m_phase != SessionPhase::Finished) {
        fail("Abbruch", m_nowMs);
    }
}

bool ProfileSession::start(std::int64_t nowMs) {
    m_nowMs = nowMs;
    if (m_phase != SessionPhase::NotStarted) {
        return false;
    }
    if (!m_parts.devicePort.open(m_parts.deviceCom, PortOpenOptions{})) {
        m_problem = SessionProblem::DeviceNotOpened;
        letGo();
        return false;
    }
    m_phase = SessionPhase::WaitingForStation;
    return true;
}

void ProfileSession::step(std::int64_t nowMs) {
    m_nowMs = nowMs;
    if (m_phase == SessionPhase::Finished || m_phase == SessionPhase::NotStarted) {
        return;
    }
    if (m_phase == SessionPhase::Running) {
        const bool wasAwaiting = m_protocol->state() == ProtocolState::AwaitingBlock;
        m_protocol->protocolStep();
        if (!m_parts.devicePort.isOpen()) {
            m_run.deviceLost(nowMs);
        } else if (wasAwaiting && m_protocol->state() == ProtocolState::Idle &&
                   m_protocol->waitTicks() > DeviceProtocol::kMaxWaitTicks) {
            // The device announced a result and its record never came.
            m_panel->m_open.reset();
            m_run.deviceSilent(nowMs);
        }
    } else if (m_parts.devicePort.isOpen()) {
        // Nothing counts before the run starts: what the device says meanwhile is dropped.
        std::uint8_t scrap[64];
        while (m_parts.devicePort.bytesWaiting() > 0 &&
               m_parts.devicePort.read(scrap, sizeof scrap) > 0) {
        }
    }
    m_parts.station.tick(nowMs);
    takeStationReports(nowMs);
    if (m_phase == SessionPhase::Running) {
        m_run.tick(nowMs);
    }
    if (m_run.ended()) {
        letGo();
    }
}

void ProfileSession::takeStationReports(std::int64_t nowMs) {
    using Kind = StationReport::Kind;
    for (const StationReport& report : m_parts.station.takeReports()) {
        if (m_phase == SessionPhase::WaitingForStation) {
            if (report.kind == Kind::Answering) {
                m_phase = SessionPhase::Running;
                if (!m_run.start(nowMs)) {
                    m_problem = SessionProblem::StoreRefused;
                    letGo();
                    return;
                }
            } else if (report.kind == Kind::Silent) {
                m_problem = SessionProblem::StationUnreachable;
                letGo();
                return;
            }
            continue;
        }
        switch (report.kind) {
        case Kind::Silent:
            m_run.stationReported(profiling::StationReport::NoAnswer, nowMs);
            break;
        case Kind::ShortCircuit:
            m_run.stationReported(profiling::StationReport::ShortCircuit, nowMs);
            break;
        case Kind::EmergencyStop:
            m_run.stationReported(profiling::StationReport::EmergencyStop, nowMs);
            break;
        case Kind::PowerOff:
            m_run.stationReported(profiling::StationReport::TrackPowerOff, nowMs);
            break;
        case Kind::LocoInfo:
            // DCC-EX tells a station-wide emergency stop only through each locomotive's state.
            if (report.address == m_run.settings().address && report.speed.emergencyStop) {
                m_run.stationReported(profiling::StationReport::EmergencyStop, nowMs);
            }
            break;
        case Kind::Answering:
        case Kind::PowerOn:
            break;
        }
    }
}

void ProfileSession::requestStop(profiling::StopCause cause, std::int64_t nowMs) {
    m_nowMs = nowMs;
    if (m_phase == SessionPhase::Running) {
        m_run.stopRequested(cause, nowMs);
    }
    letGo();
}

void ProfileSession::stationLost(std::int64_t nowMs) {
    m_nowMs = nowMs;
    if (m_phase == SessionPhase::Running) {
        m_run.stationReported(profiling::StationReport::NoAnswer, nowMs);
    } else if (m_phase == SessionPhase::WaitingForStation) {
        m_problem = SessionProblem::StationUnreachable;
    }
    letGo();
}

void ProfileSession::fail(std::string message, std::int64_t nowMs) {
    m_nowMs = nowMs;
    if (m_phase == SessionPhase::Running) {
        m_run.failed(std::move(message), nowMs);
    }
    letGo();
}

void ProfileSession::letGo() {
    if (m_phase == SessionPhase::Finished) {
        return;
    }
    // The run has sent its stop already; the station's close sends it again for every address
    // driven, so the locomotive is stopped even if one of the two is lost on the way.
    const bool fault = m_run.end() && profiling::isFault(m_run.end()->reason);
    m_parts.closeStation(fault || m_problem != SessionProblem::None ? StopKind::Emergency
                                                                    : StopKind::Normal);
    m_parts.devicePort.close();
    m_phase = SessionPhase::Finished;
}

} // namespace quendar::profile
