// Whole profiling runs on the simulated layout: the ProfileRun drives the locomotive through the
// real Z21Station and DccExStation over in-memory lines to the simulated stations, and reads the
// passes from the loop's device bytes, all in simulated time. The measured curve must match the
// locomotive's true curve, the dead band must stand, and the locomotive must be stopped at the
// end, also when the station ends the run with a fault.

#include "layout/layout.h"
#include "profiling/profile_run.h"
#include "station/dccex_station.h"
#include "station/z21_codec.h"
#include "station/z21_station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quendar::layout {
namespace {

using profiling::EndReason;
using profiling::PassDirection;
using profiling::PassReading;
using profiling::ProfileRun;
using profiling::RunSettings;
using profiling::StepResult;
using profiling::StepStatus;
using profiling::Travel;

enum class Protocol { Z21, DccEx };

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::string name(Protocol protocol) {
    return protocol == Protocol::Z21 ? "Z21" : "DCC-EX";
}

// The line to a simulated station: what the program sends reaches the station at once; what the
// station sends waits for deliver(), as it would wait for the next read.
class Line : public StationTransport {
public:
    bool send(std::span<const std::uint8_t> bytes) final {
        sent.emplace_back(bytes.begin(), bytes.end());
        pass(bytes);
        return true;
    }
    std::vector<Bytes> sent; ///< everything the program sent, in order
    virtual void pass(std::span<const std::uint8_t> bytes) = 0;
    virtual void deliver(CommandStation& station) = 0;
    virtual void shortCircuit() = 0;
    virtual void emergencyStop() = 0;
    virtual void setSilent(bool silent) = 0;
};

class Z21Line final : public Line {
public:
    explicit Z21Line(SimulatedZ21& station) : m_station(station) {}
    void pass(std::span<const std::uint8_t> bytes) override { m_station.receive(bytes); }
    void deliver(CommandStation& station) override {
        for (const Bytes& datagram : m_station.takeDatagrams()) {
            station.receive(datagram);
        }
    }
    void shortCircuit() override { m_station.shortCircuit(); }
    void emergencyStop() override { m_station.emergencyStop(); }
    void setSilent(bool silent) override { m_station.setSilent(silent); }

private:
    SimulatedZ21& m_station;
};

class DccExLine final : public Line {
public:
    explicit DccExLine(SimulatedDccEx& station) : m_station(station) {}
    void pass(std::span<const std::uint8_t> bytes) override { m_station.receive(bytes); }
    void deliver(CommandStation& station) override {
        const std::string text = m_station.takeText();
        station.receive(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    void shortCircuit() override { m_station.shortCircuit(); }
    void emergencyStop() override { m_station.emergencyStop(); }
    void setSilent(bool silent) override { m_station.setSilent(silent); }

private:
    SimulatedDccEx& m_station;
};

// The run's orders as station commands for its one locomotive.
class StationDriver final : public profiling::LocoDriver {
public:
    StationDriver(CommandStation& station, int address, StepMode mode)
        : m_station(station), m_address(address), m_mode(mode) {}
    void drive(int step, Travel travel) override {
        m_station.drive(m_address, step,
                        travel == Travel::Forward ? Direction::Forward : Direction::Reverse,
                        m_mode);
    }
    void stop() override { m_station.stop(m_address); }
    void emergencyStop() override { m_station.emergencyStop(m_address); }

private:
    CommandStation& m_station;
    int m_address;
    StepMode m_mode;
};

class KeepingStore final : public profiling::RunStore {
public:
    profiling::StoreResult runStarted(const RunSettings&, std::int64_t) override {
        return profiling::StoreResult::Kept;
    }
    profiling::StoreResult stepFinished(const StepResult& step) override {
        steps.push_back(step);
        return profiling::StoreResult::Kept;
    }
    void runEnded(const profiling::RunEnd&) override {}
    std::vector<StepResult> steps;
};

// The layout, the station and the run, wired as the program wires them, ticking every 100 ms.
struct Rig {
    Rig(Protocol protocol, RunSettings runSettings)
        : layout(3, geometry()), settings(std::move(runSettings)) {
        if (protocol == Protocol::Z21) {
            line = std::make_unique<Z21Line>(layout.z21);
            station = std::make_unique<Z21Station>(*line);
        } else {
            line = std::make_unique<DccExLine>(layout.dccEx);
            station = std::make_unique<DccExStation>(*line);
        }
        const StepMode mode = settings.stepMode == profiling::StepMode::Steps28
                                  ? StepMode::Steps28
                                  : StepMode::Steps128;
        driver = std::make_unique<StationDriver>(*station, loco.address(), mode);
        run = std::make_unique<ProfileRun>(settings, *driver, store);
    }

    static LoopGeometry geometry() {
        LoopGeometry g;
        g.noiseFraction = 0.01;
        return g;
    }

    void start() {
        ASSERT_EQ(station->open(0), StationError::None);
        line->deliver(*station);
        (void)station->takeReports();
        ASSERT_TRUE(run->start(0));
    }

    void tick() {
        now += 100;
        station->tick(now);
        line->deliver(*station);
        for (const StationReport& report : station->takeReports()) {
            stationSaid(report);
        }
        loop.advance(now);
        for (const std::uint8_t byte : loop.takeDeviceBytes()) {
            deviceSaid(byte);
        }
        run->tick(now);
    }

    void stationSaid(const StationReport& report) {
        using Kind = StationReport::Kind;
        switch (report.kind) {
        case Kind::Silent:
            run->stationReported(profiling::StationReport::NoAnswer, now);
            break;
        case Kind::ShortCircuit:
            run->stationReported(profiling::StationReport::ShortCircuit, now);
            break;
        case Kind::EmergencyStop:
            run->stationReported(profiling::StationReport::EmergencyStop, now);
            break;
        case Kind::PowerOff:
            run->stationReported(profiling::StationReport::TrackPowerOff, now);
            break;
        case Kind::LocoInfo:
            // DCC-EX tells a station-wide emergency stop only through the locomotive's state.
            if (report.speed.emergencyStop && report.address == loco.address()) {
                run->stationReported(profiling::StationReport::EmergencyStop, now);
            }
            break;
        case Kind::Answering:
        case Kind::PowerOn:
            break;
        }
    }

    // The device's bytes as the program reads them: the pass opens, its result is asked for,
    // its record is evaluated.
    void deviceSaid(std::uint8_t byte) {
        if (m_recordBytes.has_value()) {
            m_recordBytes->push_back(byte);
            if (m_recordBytes->size() == 15) {
                MeasurementRecord record{};
                std::copy(m_recordBytes->begin(), m_recordBytes->end(), record.begin());
                m_recordBytes.reset();
                run->passMeasured(reading(record), now);
            }
            return;
        }
        if (byte == kRunLeftToRight || byte == kRunRightToLeft) {
            m_direction =
                byte == kRunLeftToRight ? PassDirection::LeftToRight : PassDirection::RightToLeft;
            m_begunAt = now;
            run->passBegan(m_direction, now);
        } else if (byte == kResultReady) {
            m_recordBytes.emplace();
            const std::uint8_t request = kRequestBlock;
            loop.receive(std::span<const std::uint8_t>(&request, 1));
        }
    }

    PassReading reading(const MeasurementRecord& record) const {
        PassReading r;
        r.direction = m_direction;
        r.begunAtMs = m_begunAt;
        r.endedAtMs = now;
        const double count = record[kRecordCountLow] + 256.0 * record[kRecordCountMiddle] +
                             65536.0 * record[kRecordCountHigh];
        const double timeMs = count * kCountMs;
        const double distance =
            100.0 * record[kRecordHundreds] + 10.0 * record[kRecordTens] + record[kRecordOnes];
        r.valid = record[kRecordCheck] == recordCheckByte(record) &&
                  record[kRecordTimeOverflow] == 0 && timeMs > 0.0;
        r.mmPerS = distance / timeMs * 1000.0;
        r.kmh = kScaleTable[record[kRecordScale]].ratio * distance * 3.6 / timeMs;
        r.mph = r.kmh / 1.609344;
        return r;
    }

    void runUntilEnded(std::int64_t limitMs) {
        while (!run->ended() && now < limitMs) {
            tick();
        }
    }

    // What the locomotive was last told, as the station's track heard it.
    [[nodiscard]] const LocoSpeed& told() const { return loco.decoder().commanded(); }

    SimulatedLayout layout;
    SimulatedLoco& loco = layout.loco;
    LayoutLoop& loop = layout.loop;
    RunSettings settings;
    std::unique_ptr<Line> line;
    std::unique_ptr<CommandStation> station;
    std::unique_ptr<StationDriver> driver;
    KeepingStore store;
    std::unique_ptr<ProfileRun> run;
    std::int64_t now = 0;

private:
    std::optional<std::vector<std::uint8_t>> m_recordBytes;
    PassDirection m_direction = PassDirection::LeftToRight;
    std::int64_t m_begunAt = 0;
};

// The speed the locomotive really has at a run's step: DCC-EX always drives in 128 steps, so a
// 28-step run's step reaches the decoder as the nearest 128-step speed.
double truth(Protocol protocol, const SimulatedLoco& loco, int step, Travel travel) {
    LocoSpeed s;
    s.direction = travel == Travel::Forward ? Direction::Forward : Direction::Reverse;
    if (protocol == Protocol::Z21) {
        s.mode = StepMode::Steps28;
        s.step = step;
    } else {
        s.mode = StepMode::Steps128;
        s.step = dccex::throttleSpeed(StepMode::Steps28, step);
    }
    return loco.trueSpeed(s);
}

RunSettings twentyEightSteps() {
    RunSettings settings;
    settings.stepMode = profiling::StepMode::Steps28;
    return settings;
}

TEST(LayoutProfileRun, BothDirectionsOverEachStationMeasureTheTrueCurve) {
    for (const Protocol protocol : {Protocol::Z21, Protocol::DccEx}) {
        SCOPED_TRACE(name(protocol));
        Rig rig(protocol, twentyEightSteps());
        rig.start();
        rig.runUntilEnded(6 * 3'600'000);
        ASSERT_TRUE(rig.run->ended());
        EXPECT_EQ(rig.run->end()->reason, EndReason::Completed);
        ASSERT_EQ(rig.store.steps.size(), 56u);
        int stalled = 0;
        int counted = 0;
        for (const StepResult& step : rig.store.steps) {
            counted += step.counted;
            const double expected = truth(protocol, rig.loco, step.step, step.travel);
            if (expected == 0.0) {
                EXPECT_EQ(step.status, StepStatus::Stalled) << step.step;
                ++stalled;
                continue;
            }
            ASSERT_EQ(step.status, StepStatus::Ok) << step.step;
            EXPECT_NEAR(step.mmPerS, expected, expected * 0.02) << step.step;
        }
        EXPECT_GE(stalled, 4); // the dead band, in each direction
        std::printf("%s: %d passes, %d counted, %d steps stand, %.0f s simulated\n",
                    name(protocol).c_str(), rig.loop.passes(), counted, stalled,
                    static_cast<double>(rig.now) / 1000.0);
        // The last order was speed 0 and the locomotive comes to rest.
        EXPECT_EQ(rig.told().step, 0);
        EXPECT_FALSE(rig.told().emergencyStop);
        rig.station->close(StopKind::Normal);
        for (int i = 0; i < 100; ++i) {
            rig.tick();
        }
        EXPECT_EQ(rig.loco.velocity(), 0.0);
    }
}

TEST(LayoutProfileRun, ValuesWrittenOnTheMainChangeTheMeasuredCurve) {
    for (const Protocol protocol : {Protocol::Z21, Protocol::DccEx}) {
        SCOPED_TRACE(name(protocol));
        RunSettings settings = twentyEightSteps();
        settings.steps = {10, 20, 28};
        settings.directions = profiling::RunDirections::Forward;
        Rig rig(protocol, settings);
        const SimulatedLoco factory(3);
        rig.start();
        // A lower top, a raised start and a forward trim, through the station as POM.
        for (const auto& [cv, value] :
             {std::pair{kCvTopVoltage, 180}, std::pair{kCvStartVoltage, 40},
              std::pair{kCvForwardTrim, 112}}) {
            ASSERT_EQ(rig.station->writeCvOnMain(3, cv, value), StationError::None);
        }
        EXPECT_EQ(rig.loco.decoder().cv(kCvTopVoltage), 180);
        EXPECT_EQ(rig.loco.decoder().cv(kCvForwardTrim), 112);
        rig.runUntilEnded(3'600'000);
        ASSERT_TRUE(rig.run->ended());
        ASSERT_EQ(rig.store.steps.size(), 3u);
        for (const StepResult& step : rig.store.steps) {
            const double expected = truth(protocol, rig.loco, step.step, step.travel);
            const double before = truth(protocol, factory, step.step, step.travel);
            ASSERT_EQ(step.status, StepStatus::Ok) << step.step;
            EXPECT_NEAR(step.mmPerS, expected, expected * 0.02) << step.step;
            EXPECT_GT(std::abs(expected - before), before * 0.1) << step.step;
        }
    }
}

TEST(LayoutProfileRun, AStationFaultEndsTheRunWithTheLocomotiveStopped) {
    struct Case {
        std::string name;
        void (Line::*fault)();
        EndReason z21Reason;
        EndReason dccExReason; // DCC-EX tells an overload only as the power going off
    };
    const std::vector<Case> cases = {
        {"short circuit", &Line::shortCircuit, EndReason::ShortCircuit, EndReason::TrackPowerOff},
        {"emergency stop", &Line::emergencyStop, EndReason::StationEmergencyStop,
         EndReason::StationEmergencyStop},
    };
    for (const Protocol protocol : {Protocol::Z21, Protocol::DccEx}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name(protocol) + ": " + c.name);
            Rig rig(protocol, twentyEightSteps());
            rig.start();
            while (rig.store.steps.size() < 8) {
                rig.tick();
            }
            ASSERT_GT(rig.told().step, 0);
            rig.line->sent.clear();
            ((*rig.line).*(c.fault))();
            rig.runUntilEnded(rig.now + 1'000);
            ASSERT_TRUE(rig.run->ended());
            EXPECT_EQ(rig.run->end()->reason,
                      protocol == Protocol::Z21 ? c.z21Reason : c.dccExReason);
            // The run's own emergency stop went out on the wire and reached the locomotive.
            const Bytes stop =
                protocol == Protocol::Z21
                    ? z21::setLocoEmergencyStop(3)
                    : text(dccex::throttle(3, dccex::kEmergencyStopSpeed, rig.told().direction));
            EXPECT_NE(std::find(rig.line->sent.begin(), rig.line->sent.end(), stop),
                      rig.line->sent.end());
            EXPECT_TRUE(rig.told().emergencyStop);
            rig.tick();
            EXPECT_EQ(rig.loco.velocity(), 0.0);
        }
    }
}

TEST(LayoutProfileRun, ASilentStationEndsTheRun) {
    for (const Protocol protocol : {Protocol::Z21, Protocol::DccEx}) {
        SCOPED_TRACE(name(protocol));
        Rig rig(protocol, twentyEightSteps());
        rig.start();
        while (rig.store.steps.size() < 6) {
            rig.tick();
        }
        rig.line->setSilent(true);
        rig.runUntilEnded(rig.now + 60'000);
        ASSERT_TRUE(rig.run->ended());
        EXPECT_EQ(rig.run->end()->reason, EndReason::StationSilent);
    }
}

} // namespace
} // namespace quendar::layout
