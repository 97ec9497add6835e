#include "layout/profiling_rig.h"

#include "core/measurement.h"
#include "core/record.h"
#include "station/dccex_station.h"
#include "station/z21_station.h"

#include <algorithm>
#include <string>

namespace quendar::layout {

namespace {

class Z21Line final : public SimulatedLine {
public:
    explicit Z21Line(SimulatedZ21& station) : m_station(station) {}
    void deliver(CommandStation& station) override {
        for (const Bytes& datagram : m_station.takeDatagrams()) {
            station.receive(datagram);
        }
    }
    void shortCircuit() override { m_station.shortCircuit(); }
    void emergencyStop() override { m_station.emergencyStop(); }
    void setSilent(bool silent) override { m_station.setSilent(silent); }

protected:
    void pass(std::span<const std::uint8_t> bytes) override { m_station.receive(bytes); }

private:
    SimulatedZ21& m_station;
};

class DccExLine final : public SimulatedLine {
public:
    explicit DccExLine(SimulatedDccEx& station) : m_station(station) {}
    void deliver(CommandStation& station) override {
        const std::string text = m_station.takeText();
        station.receive(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    void shortCircuit() override { m_station.shortCircuit(); }
    void emergencyStop() override { m_station.emergencyStop(); }
    void setSilent(bool silent) override { m_station.setSilent(silent); }

protected:
    void pass(std::span<const std::uint8_t> bytes) override { m_station.receive(bytes); }

private:
    SimulatedDccEx& m_station;
};

Direction directionOf(profiling::Travel travel) {
    return travel == profiling::Travel::Forward ? Direction::Forward : Direction::Reverse;
}

} // namespace

std::unique_ptr<SimulatedLine> lineTo(SimulatedLayout& layout, StationProtocol protocol) {
    if (protocol == StationProtocol::Z21) {
        return std::make_unique<Z21Line>(layout.z21);
    }
    return std::make_unique<DccExLine>(layout.dccEx);
}

void StationLocoDriver::drive(int step, profiling::Travel travel) {
    m_station.drive(m_address, step, directionOf(travel), m_mode);
}

void StationLocoDriver::stop() {
    m_station.stop(m_address);
}

void StationLocoDriver::emergencyStop() {
    m_station.emergencyStop(m_address);
}

StepMode stationMode(profiling::StepMode mode) {
    return mode == profiling::StepMode::Steps28 ? StepMode::Steps28 : StepMode::Steps128;
}

ProfilingRig::ProfilingRig(StationProtocol protocol, LoopGeometry geometry, MotorModel motor,
                           int address)
    : layout(address, geometry, motor), m_line(lineTo(layout, protocol)) {
    if (protocol == StationProtocol::Z21) {
        m_station = std::make_unique<Z21Station>(*m_line);
    } else {
        m_station = std::make_unique<DccExStation>(*m_line);
    }
}

bool ProfilingRig::open() {
    if (m_station->open(m_now) != StationError::None) {
        return false;
    }
    m_line->deliver(*m_station);
    (void)m_station->takeReports();
    return true;
}

bool ProfilingRig::startRun(const profiling::RunSettings& settings, profiling::RunStore& store) {
    if (m_run && !m_run->ended()) {
        return false;
    }
    m_run.reset();
    m_driver = std::make_unique<StationLocoDriver>(*m_station, layout.loco.address(),
                                                   stationMode(settings.stepMode));
    m_run = std::make_unique<profiling::ProfileRun>(settings, *m_driver, store);
    return m_run->start(m_now);
}

void ProfilingRig::tick() {
    m_now += 100;
    m_station->tick(m_now);
    m_line->deliver(*m_station);
    for (const StationReport& report : m_station->takeReports()) {
        stationSaid(report);
    }
    layout.loop.advance(m_now);
    for (const std::uint8_t byte : layout.loop.takeDeviceBytes()) {
        deviceSaid(byte);
    }
    if (m_run) {
        m_run->tick(m_now);
    }
}

void ProfilingRig::runUntilEnded(std::int64_t limitMs) {
    while (m_run && !m_run->ended() && m_now < limitMs) {
        tick();
    }
}

void ProfilingRig::stationSaid(const StationReport& report) {
    if (!m_run) {
        return;
    }
    using Kind = StationReport::Kind;
    switch (report.kind) {
    case Kind::Silent:
        m_run->stationReported(profiling::StationReport::NoAnswer, m_now);
        break;
    case Kind::ShortCircuit:
        m_run->stationReported(profiling::StationReport::ShortCircuit, m_now);
        break;
    case Kind::EmergencyStop:
        m_run->stationReported(profiling::StationReport::EmergencyStop, m_now);
        break;
    case Kind::PowerOff:
        m_run->stationReported(profiling::StationReport::TrackPowerOff, m_now);
        break;
    case Kind::LocoInfo:
        // DCC-EX tells a station-wide emergency stop only through the locomotive's state.
        if (report.speed.emergencyStop && report.address == layout.loco.address()) {
            m_run->stationReported(profiling::StationReport::EmergencyStop, m_now);
        }
        break;
    case Kind::Answering:
    case Kind::PowerOn:
        break;
    }
}

// The device's bytes as the program reads them: the pass opens, its result is asked for, its
// record is evaluated.
void ProfilingRig::deviceSaid(std::uint8_t byte) {
    if (m_recordBytes.has_value()) {
        m_recordBytes->push_back(byte);
        if (m_recordBytes->size() == 15) {
            MeasurementRecord record{};
            std::copy(m_recordBytes->begin(), m_recordBytes->end(), record.begin());
            m_recordBytes.reset();
            if (m_run) {
                m_run->passMeasured(reading(record), m_now);
            }
        }
        return;
    }
    if (byte == kRunLeftToRight || byte == kRunRightToLeft) {
        m_direction = byte == kRunLeftToRight ? profiling::PassDirection::LeftToRight
                                              : profiling::PassDirection::RightToLeft;
        m_begunAt = m_now;
        if (m_run) {
            m_run->passBegan(m_direction, m_now);
        }
    } else if (byte == kResultReady) {
        m_recordBytes.emplace();
        const std::uint8_t request = kRequestBlock;
        layout.loop.receive(std::span<const std::uint8_t>(&request, 1));
    }
}

profiling::PassReading ProfilingRig::reading(const MeasurementRecord& record) const {
    profiling::PassReading r;
    r.direction = m_direction;
    r.begunAtMs = m_begunAt;
    r.endedAtMs = m_now;
    const double count = record[kRecordCountLow] + 256.0 * record[kRecordCountMiddle] +
                         65536.0 * record[kRecordCountHigh];
    const double timeMs = count * kCountMs;
    const double distance =
        100.0 * record[kRecordHundreds] + 10.0 * record[kRecordTens] + record[kRecordOnes];
    r.valid = record[kRecordCheck] == recordCheckByte(record) && record[kRecordTimeOverflow] == 0 &&
              timeMs > 0.0;
    r.mmPerS = distance / timeMs * 1000.0;
    r.kmh = kScaleTable[record[kRecordScale]].ratio * distance * 3.6 / timeMs;
    r.mph = kmhToMph(r.kmh);
    return r;
}

} // namespace quendar::layout
