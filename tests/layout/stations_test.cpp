// The simulated stations' answers, pinned against the station codecs' own encoders, and what
// they do to the locomotive and the track.

#include "layout/stations.h"
#include "station/z21_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendar::layout {
namespace {

LocoSpeed speed(StepMode mode, int step, Direction direction = Direction::Forward) {
    LocoSpeed s;
    s.mode = mode;
    s.step = step;
    s.direction = direction;
    return s;
}

z21::SystemState systemState(std::uint8_t central, bool power) {
    z21::SystemState state;
    state.centralState = central;
    state.supplyVoltageMv = 18000;
    state.trackVoltageMv = power ? 16000 : 0;
    return state;
}

struct Z21Rig {
    SimulatedLoco loco{1234};
    SimulatedTrack track{loco};
    SimulatedZ21 station{track};
    std::vector<Bytes> ask(const Bytes& datagram) {
        station.receive(datagram);
        return station.takeDatagrams();
    }
};

TEST(SimulatedZ21, AnswersWithTheCodecsBytes) {
    Z21Rig rig;
    const std::uint32_t flags = z21::kBroadcastDrivingSwitching | z21::kBroadcastSystemState;
    EXPECT_TRUE(rig.ask(z21::setBroadcastFlags(flags)).empty());
    EXPECT_EQ(rig.station.broadcastFlags(), flags);
    EXPECT_EQ(rig.ask(z21::systemStateGetData()),
              std::vector<Bytes>{z21::systemStateDataChanged(systemState(0, true))});
    // Asking about the locomotive subscribes to it: a drive is answered with its state.
    EXPECT_EQ(rig.ask(z21::getLocoInfo(1234)),
              std::vector<Bytes>{z21::locoInfo({1234, speed(StepMode::Steps28, 0), false})});
    const LocoSpeed drive = speed(StepMode::Steps128, 77, Direction::Reverse);
    EXPECT_EQ(rig.ask(z21::setLocoDrive(1234, drive)),
              std::vector<Bytes>{z21::locoInfo({1234, drive, false})});
    EXPECT_EQ(rig.loco.decoder().commanded(), drive);
    EXPECT_TRUE(rig.ask(z21::setLocoDrive(3, speed(StepMode::Steps28, 5))).empty());
    EXPECT_EQ(rig.loco.decoder().commanded(), drive); // another address is not this loco

    LocoSpeed stopped = drive;
    stopped.step = 0;
    stopped.emergencyStop = true;
    EXPECT_EQ(rig.ask(z21::setLocoEmergencyStop(1234)),
              std::vector<Bytes>{z21::locoInfo({1234, stopped, false})});

    EXPECT_EQ(rig.ask(z21::setTrackPower(false)),
              (std::vector<Bytes>{
                  z21::broadcastTrackPower(false),
                  z21::systemStateDataChanged(systemState(z21::kCentralTrackVoltageOff, false))}));
    EXPECT_FALSE(rig.track.power());
    EXPECT_EQ(rig.ask(z21::setTrackPower(true)),
              (std::vector<Bytes>{z21::broadcastTrackPower(true),
                                  z21::systemStateDataChanged(systemState(0, true))}));

    // POM: applied at once, no answer.
    EXPECT_TRUE(rig.ask(z21::cvPomWriteByte(1234, 29, 0x16)).empty());
    EXPECT_TRUE(rig.ask(z21::cvPomWriteByte(1234, 67, 42)).empty());
    EXPECT_EQ(rig.loco.decoder().cv(29), 0x16);
    EXPECT_EQ(rig.loco.decoder().cv(67), 42);

    // Logged off: no more broadcasts, but a question is still answered.
    EXPECT_TRUE(rig.ask(z21::logoff()).empty());
    EXPECT_TRUE(rig.ask(z21::setLocoDrive(1234, drive)).empty());
    EXPECT_EQ(rig.ask(z21::systemStateGetData()).size(), 1u);
}

TEST(SimulatedZ21, FaultSwitchesStopTheTrackAndSayItByTheFlags) {
    struct Case {
        std::string name;
        std::uint32_t flags;
        bool shortCircuit; // else emergency stop
        std::vector<Bytes> expected;
    };
    const std::uint32_t both = z21::kBroadcastDrivingSwitching | z21::kBroadcastSystemState;
    const std::vector<Case> cases = {
        {"short, all flags",
         both,
         true,
         {z21::broadcastShortCircuit(),
          z21::systemStateDataChanged(
              systemState(z21::kCentralShortCircuit | z21::kCentralTrackVoltageOff, false))}},
        {"short, driving flag only",
         z21::kBroadcastDrivingSwitching,
         true,
         {z21::broadcastShortCircuit()}},
        {"emergency stop, all flags",
         both,
         false,
         {z21::broadcastStopped(),
          z21::systemStateDataChanged(systemState(z21::kCentralEmergencyStop, true))}},
        {"emergency stop, no flags", 0, false, {}},
    };
    for (const Case& c : cases) {
        Z21Rig rig;
        rig.loco.decoder().writeCv(kCvAcceleration, 0);
        rig.ask(z21::setBroadcastFlags(c.flags));
        rig.ask(z21::setLocoDrive(1234, speed(StepMode::Steps28, 20)));
        rig.loco.advance(0.1);
        ASSERT_GT(rig.loco.velocity(), 0.0);
        if (c.shortCircuit) {
            rig.station.shortCircuit();
        } else {
            rig.station.emergencyStop();
        }
        EXPECT_EQ(rig.station.takeDatagrams(), c.expected) << c.name;
        rig.loco.advance(0.1);
        EXPECT_EQ(rig.loco.velocity(), 0.0) << c.name;
    }
    Z21Rig rig;
    rig.station.setSilent(true);
    EXPECT_TRUE(rig.ask(z21::systemStateGetData()).empty());
    rig.ask(z21::setLocoDrive(1234, speed(StepMode::Steps28, 20)));
    EXPECT_EQ(rig.loco.decoder().commanded().step, 0); // not heard at all
}

struct DccExRig {
    SimulatedLoco loco{3};
    SimulatedTrack track{loco};
    SimulatedDccEx station{track};
    std::string ask(const std::string& text) {
        station.receive(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return station.takeText();
    }
};

TEST(SimulatedDccEx, AnswersWithTheCodecsText) {
    DccExRig rig;
    EXPECT_EQ(rig.ask(dccex::statusRequest()),
              dccex::powerReply(true) + dccex::hello(SimulatedDccEx::kIdentification));
    EXPECT_EQ(rig.ask(dccex::powerCommand(false)), dccex::powerReply(false));
    EXPECT_FALSE(rig.track.power());
    EXPECT_EQ(rig.ask(dccex::powerCommand(true)), dccex::powerReply(true));

    const LocoSpeed drive = speed(StepMode::Steps128, 50, Direction::Reverse);
    EXPECT_EQ(rig.ask(dccex::throttle(3, 50, Direction::Reverse)),
              dccex::locoBroadcast(3, drive, 0));
    EXPECT_EQ(rig.loco.decoder().commanded(), drive);
    EXPECT_EQ(rig.ask(dccex::requestLoco(3)), dccex::locoBroadcast(3, drive, 0));
    EXPECT_EQ(rig.ask(dccex::throttle(4, 9, Direction::Forward)), "");
    EXPECT_EQ(rig.ask(dccex::requestLoco(4)), "");

    LocoSpeed stopped = drive;
    stopped.step = 0;
    stopped.emergencyStop = true;
    EXPECT_EQ(rig.ask(dccex::throttle(3, dccex::kEmergencyStopSpeed, Direction::Reverse)),
              dccex::locoBroadcast(3, stopped, 0));
    rig.ask(dccex::throttle(3, 50, Direction::Reverse));
    EXPECT_EQ(rig.ask(dccex::emergencyStopAll()), dccex::locoBroadcast(3, stopped, 0));
    EXPECT_TRUE(rig.track.emergencyStopped());

    // POM: applied at once, no answer; split across reads like a serial line.
    EXPECT_EQ(rig.ask("<w 3 2"), "");
    EXPECT_EQ(rig.ask(" 12>" + dccex::writeCvOnMain(3, 95, 140)), "");
    EXPECT_EQ(rig.loco.decoder().cv(2), 12);
    EXPECT_EQ(rig.loco.decoder().cv(95), 140);
}

TEST(SimulatedDccEx, FaultSwitches) {
    DccExRig rig;
    rig.ask(dccex::throttle(3, 100, Direction::Forward));
    rig.station.shortCircuit();
    const std::string shorted = rig.station.takeText();
    EXPECT_NE(shorted.find(dccex::powerReply(false, "MAIN")), std::string::npos);
    EXPECT_FALSE(rig.track.power());
    rig.ask(dccex::powerCommand(true));

    rig.station.emergencyStop();
    LocoSpeed stopped = speed(StepMode::Steps128, 0);
    stopped.emergencyStop = true;
    EXPECT_EQ(rig.station.takeText(), dccex::locoBroadcast(3, stopped, 0));

    rig.station.setSilent(true);
    EXPECT_EQ(rig.ask(dccex::statusRequest()), "");
    rig.ask(dccex::throttle(3, 100, Direction::Forward));
    EXPECT_TRUE(rig.loco.decoder().commanded().emergencyStop); // not heard at all
}

} // namespace
} // namespace quendar::layout
