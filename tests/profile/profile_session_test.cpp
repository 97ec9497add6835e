// The session over the simulated layout: a Z21 or DCC-EX station speaking through its real codec,
// the loop playing the device's bytes, all in simulated time. Every road that ends a run must
// leave the locomotive stopped, and the stop must be seen on the wire to the station.

#include "profile/profile_session.h"

#include "fake_station_transport.h"
#include "fakes/fake_serial_port.h"
#include "layout/layout.h"
#include "station/dccex_codec.h"
#include "station/dccex_station.h"
#include "station/z21_codec.h"
#include "station/z21_station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quendar::profile {
namespace {

using profiling::EndReason;
using profiling::StepStatus;

constexpr int kAddress = 1234; // a long address, so the Z21's long-address mark is on the wire
constexpr int kCom = 7;

class RecordingStore final : public profiling::RunStore {
public:
    profiling::StoreResult runStarted(const profiling::RunSettings&, std::int64_t) override {
        started = true;
        return refuse ? profiling::StoreResult::Failed : profiling::StoreResult::Kept;
    }
    profiling::StoreResult stepFinished(const profiling::StepResult& step) override {
        steps.push_back(step);
        return profiling::StoreResult::Kept;
    }
    void runEnded(const profiling::RunEnd& end) override { ended = end; }

    bool refuse = false;
    bool started = false;
    std::vector<profiling::StepResult> steps;
    std::optional<profiling::RunEnd> ended;
};

enum class Protocol { Z21, DccEx };

profiling::RunSettings shortRun() {
    profiling::RunSettings settings;
    settings.address = kAddress;
    settings.stepMode = profiling::StepMode::Steps28;
    settings.steps = {1, 14, 20};
    settings.directions = profiling::RunDirections::Both;
    settings.settleMs = 2000;
    settings.minPasses = 2;
    settings.maxPasses = 4;
    settings.tolerancePercent = 3.0;
    settings.stallMs = 15000;
    return settings;
}

// The layout, the station over a recording line, the device's port and the session, pumped in
// 100 ms ticks of simulated time.
struct Bench {
    explicit Bench(Protocol protocol, profiling::RunSettings settings = shortRun())
        : protocol(protocol), layout(kAddress) {
        if (protocol == Protocol::Z21) {
            station = std::make_unique<Z21Station>(line);
        } else {
            station = std::make_unique<DccExStation>(line);
        }
        EXPECT_EQ(station->open(0), StationError::None);
        session = std::make_unique<ProfileSession>(SessionParts{*station, port, kCom, store,
                                                                [this](StopKind how) {
                                                                    closedWith = how;
                                                                    station->close(how);
                                                                    carry();
                                                                }},
                                                   std::move(settings));
    }

    // Bytes both ways between the station and the simulated layout.
    void carry() {
        for (const Bytes& sent : line.sent) {
            wire.push_back(sent);
            if (protocol == Protocol::Z21) {
                layout.z21.receive(sent);
            } else {
                layout.dccEx.receive(sent);
            }
        }
        line.sent.clear();
        if (protocol == Protocol::Z21) {
            for (const Bytes& datagram : layout.z21.takeDatagrams()) {
                station->receive(datagram);
            }
        } else {
            const std::string text = layout.dccEx.takeText();
            if (!text.empty()) {
                station->receive(test::asBytes(text));
            }
        }
    }

    void tick() {
        nowMs += 100;
        layout.loop.advance(nowMs);
        if (!unplugged) {
            port.feed(layout.loop.takeDeviceBytes());
        }
        if (port.written.size() > deviceRead) {
            if (!deviceMute) {
                layout.loop.receive(std::span(port.written).subspan(deviceRead));
            }
            deviceRead = port.written.size();
        }
        session->step(nowMs);
        carry();
    }

    // Runs until `done` or the session finishes, at most `limitMs` of simulated time.
    void runUntil(const std::function<bool()>& done, std::int64_t limitMs = 600'000) {
        const std::int64_t end = nowMs + limitMs;
        while (!session->finished() && !done() && nowMs < end) {
            tick();
        }
    }

    void runToEnd() {
        runUntil([] { return false; });
    }

    // Runs until the first step has been measured, so the locomotive is moving.
    void runUntilMoving() {
        ASSERT_TRUE(session->start(nowMs));
        runUntil([this] {
            return std::any_of(store.steps.begin(), store.steps.end(),
                               [](const auto& step) { return step.status == StepStatus::Ok; });
        });
        ASSERT_FALSE(session->finished());
        ASSERT_GT(layout.loco.velocity(), 0.0);
    }

    // Sent on the wire since `from`: a speed 0 or an emergency stop for the locomotive.
    [[nodiscard]] bool stopOnWireSince(std::size_t from, bool emergency) const {
        for (std::size_t i = from; i < wire.size(); ++i) {
            const Bytes& sent = wire[i];
            if (protocol == Protocol::Z21) {
                if (emergency && sent == z21::setLocoEmergencyStop(kAddress)) {
                    return true;
                }
                for (const Direction direction : {Direction::Forward, Direction::Reverse}) {
                    LocoSpeed stop{StepMode::Steps28, direction, 0, false};
                    if (!emergency && sent == z21::setLocoDrive(kAddress, stop)) {
                        return true;
                    }
                }
            } else {
                const std::string text(sent.begin(), sent.end());
                for (const Direction direction : {Direction::Forward, Direction::Reverse}) {
                    const std::string wanted =
                        dccex::throttle(kAddress, emergency ? -1 : 0, direction);
                    if (text.find(wanted) != std::string::npos) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    Protocol protocol;
    layout::SimulatedLayout layout;
    test::FakeStationTransport line;
    std::unique_ptr<CommandStation> station;
    test::FakeSerialPort port;
    RecordingStore store;
    std::vector<Bytes> wire;
    std::optional<StopKind> closedWith;
    std::size_t deviceRead = 0;
    std::int64_t nowMs = 0;
    bool unplugged = false;
    bool deviceMute = false;
    std::unique_ptr<ProfileSession> session; // last: its close reaches everything above
};

class SessionOverBothStations : public ::testing::TestWithParam<Protocol> {};

TEST_P(SessionOverBothStations, ACompletedRunMeasuresTheCurveAndLeavesTheLocoStopped) {
    Bench bench(GetParam());
    ASSERT_TRUE(bench.session->start(0));
    bench.runToEnd();

    ASSERT_TRUE(bench.session->finished());
    const profiling::ProfileRun& run = bench.session->run();
    ASSERT_TRUE(run.end());
    EXPECT_EQ(run.end()->reason, EndReason::Completed);
    ASSERT_EQ(run.results().size(), 6u);
    // Step 1 lies in the motor's dead band; the others move, reverse a little slower.
    EXPECT_EQ(run.results()[0].status, StepStatus::Stalled);
    EXPECT_EQ(run.results()[3].status, StepStatus::Stalled);
    for (const std::size_t i : {1u, 2u, 4u, 5u}) {
        ASSERT_EQ(run.results()[i].status, StepStatus::Ok) << i;
    }
    EXPECT_EQ(bench.store.steps.size(), 6u);
    EXPECT_TRUE(bench.store.ended);
    EXPECT_EQ(bench.closedWith, StopKind::Normal);
    EXPECT_EQ(bench.layout.loco.decoder().commanded().step, 0);
    EXPECT_FALSE(bench.port.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Stations, SessionOverBothStations,
                         ::testing::Values(Protocol::Z21, Protocol::DccEx));

// Each road that ends a running run: what sets it off, the reason the run gives, and whether the
// stop is an emergency stop.
struct EndRoad {
    const char* name;
    std::function<void(Bench&)> trigger;
    EndReason reason;
    bool emergency;
    /// DCC-EX reports a short circuit only as the power going off.
    std::optional<EndReason> dccExReason = std::nullopt;
};

class EveryEndRoad : public ::testing::TestWithParam<std::tuple<Protocol, int>> {};

const std::vector<EndRoad>& endRoads() {
    static const std::vector<EndRoad> roads = {
        {"user stop", [](Bench& b) { b.session->requestStop(profiling::StopCause::User, b.nowMs); },
         EndReason::UserStop, false},
        {"window closed",
         [](Bench& b) { b.session->requestStop(profiling::StopCause::WindowClosed, b.nowMs); },
         EndReason::WindowClosed, false},
        {"signal", [](Bench& b) { b.session->requestStop(profiling::StopCause::Signal, b.nowMs); },
         EndReason::Signal, false},
        {"device unplugged",
         [](Bench& b) {
             b.unplugged = true;
             b.port.unplug();
         },
         EndReason::DeviceLost, true},
        {"device gives no record",
         [](Bench& b) { b.deviceMute = true; }, // the request never reaches the device
         EndReason::DeviceSilent, true},
        {"station silent",
         [](Bench& b) {
             if (b.protocol == Protocol::Z21) {
                 b.layout.z21.setSilent(true);
             } else {
                 b.layout.dccEx.setSilent(true);
             }
         },
         EndReason::StationSilent, true},
        {"station line lost", [](Bench& b) { b.session->stationLost(b.nowMs); },
         EndReason::StationSilent, true},
        {"short circuit",
         [](Bench& b) {
             if (b.protocol == Protocol::Z21) {
                 b.layout.z21.shortCircuit();
             } else {
                 b.layout.dccEx.shortCircuit();
             }
         },
         EndReason::ShortCircuit, true, EndReason::TrackPowerOff},
        {"station emergency stop",
         [](Bench& b) {
             if (b.protocol == Protocol::Z21) {
                 b.layout.z21.emergencyStop();
             } else {
                 b.layout.dccEx.emergencyStop();
             }
         },
         EndReason::StationEmergencyStop, true},
        {"error", [](Bench& b) { b.session->fail("Festplatte voll", b.nowMs); }, EndReason::Error,
         true},
    };
    return roads;
}

TEST_P(EveryEndRoad, LeavesTheLocoStoppedWithTheStopOnTheWire) {
    const auto [protocol, index] = GetParam();
    const EndRoad& road = endRoads()[static_cast<std::size_t>(index)];
    SCOPED_TRACE(road.name);
    Bench bench(protocol);
    bench.runUntilMoving();
    const std::size_t from = bench.wire.size();

    road.trigger(bench);
    bench.runUntil([] { return false; }, 60'000);

    ASSERT_TRUE(bench.session->finished());
    ASSERT_TRUE(bench.session->run().end());
    EXPECT_EQ(bench.session->run().end()->reason,
              protocol == Protocol::DccEx ? road.dccExReason.value_or(road.reason) : road.reason);
    EXPECT_TRUE(bench.stopOnWireSince(from, road.emergency));
    EXPECT_EQ(bench.closedWith, road.emergency ? StopKind::Emergency : StopKind::Normal);
    EXPECT_TRUE(bench.store.ended);
    EXPECT_FALSE(bench.port.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Roads, EveryEndRoad,
                         ::testing::Combine(::testing::Values(Protocol::Z21, Protocol::DccEx),
                                            ::testing::Range(0,
                                                             static_cast<int>(endRoads().size()))));

TEST(ProfileSession, ADeviceThatDoesNotOpenIsAProblemAtTheStartAndNothingIsDriven) {
    Bench bench(Protocol::Z21);
    bench.port.refused.insert(kCom);
    EXPECT_FALSE(bench.session->start(0));
    EXPECT_TRUE(bench.session->finished());
    EXPECT_EQ(bench.session->problem(), SessionProblem::DeviceNotOpened);
    EXPECT_FALSE(bench.store.started);
}

TEST(ProfileSession, AStationThatNeverAnswersIsAProblemAtTheStartAndTheRunNeverStarts) {
    Bench bench(Protocol::Z21);
    bench.layout.z21.setSilent(true);
    ASSERT_TRUE(bench.session->start(0));
    bench.runToEnd();
    EXPECT_TRUE(bench.session->finished());
    EXPECT_EQ(bench.session->problem(), SessionProblem::StationUnreachable);
    EXPECT_FALSE(bench.store.started);
    EXPECT_EQ(bench.layout.loco.decoder().commanded().step, 0);
}

TEST(ProfileSession, AStoreThatRefusesTheRunEndsTheSessionBeforeAnythingIsDriven) {
    Bench bench(Protocol::DccEx);
    bench.store.refuse = true;
    ASSERT_TRUE(bench.session->start(0));
    bench.runToEnd();
    EXPECT_TRUE(bench.session->finished());
    EXPECT_EQ(bench.session->problem(), SessionProblem::StoreRefused);
    EXPECT_EQ(bench.layout.loco.decoder().commanded().step, 0);
}

} // namespace
} // namespace quendar::profile
