// The device protocol against the fake port through the real device link: every row of the
// state table, the block with its check byte, the time-out, cancel, and a closed port.

#include "device/device_link.h"
#include "device/protocol.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_serial_port.h"
#include "fakes/fakes.h"
#include "sim_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quendar {
namespace {

using test::FakeFileSystem;
using test::FakePanel;
using test::FakeSerialPort;
using test::FakeStatusLines;
using test::ScriptedDialogs;
using Calls = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

const std::string kNotOpened = "COM-Schnittstelle 1 konnte nicht ge\xF6"
                               "ffnet werden!";

// Notes evaluations and cleared texts in the panel's call list, so one list shows the order.
class RecordingEvaluator final : public ResultEvaluator {
public:
    explicit RecordingEvaluator(Calls& calls) : m_calls(calls) {}
    void evaluateRecord(const MeasurementRecord& record) override {
        m_calls.emplace_back("evaluate");
        records.push_back(record);
    }
    void clearResultTexts() override { m_calls.emplace_back("clearResultTexts"); }
    std::vector<MeasurementRecord> records;

private:
    Calls& m_calls;
};

// A good block: payload bytes and their check byte.
Bytes block(Bytes payload) {
    MeasurementRecord record{};
    std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), 14), record.begin());
    record[kRecordCheck] = recordCheckByte(record);
    return {record.begin(), record.end()};
}

const Bytes kPayload = {1, 4, 0, 0x01, 0x2C, 0x00, 0x00, 0x10, 0x27, 9, 8, 7, 6, 5};

// The protocol over a link to a fake port, opened as at start-up.
struct Rig {
    Rig() { link.openPort(255); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    FakeSerialPort port;
    ScriptedDialogs dialogs;
    FakeStatusLines lines;
    FakePanel panel;
    FakeFileSystem files;
    DeviceLink link{port, dialogs, lines, panel, files, "unused-cnf.dat"};
    RecordingEvaluator evaluator{panel.calls};
    DeviceProtocol protocol{port, link, evaluator, lines, panel};
};

class ProtocolTest : public ::testing::Test, protected Rig {
protected:
    void steps(int n) {
        for (int i = 0; i < n; ++i) {
            protocol.protocolStep();
        }
    }
    // Takes ResultReady and clears the journal, leaving the protocol awaiting the block.
    void awaitBlock() {
        port.feed({170});
        protocol.protocolStep();
        ASSERT_EQ(protocol.state(), ProtocolState::AwaitingBlock);
        panel.calls.clear();
        port.written.clear();
    }
};

struct StatusCase {
    std::uint8_t byte;
    Calls calls;
    ProtocolState next;
    Bytes written;
};

TEST_F(ProtocolTest, EachStatusByteInIdleActsAsTheTableSays) {
    const StatusCase cases[] = {
        {167, {"ready true"}, ProtocolState::Idle, {}},
        {168, {"start LeftToRight", "ready false", "clearResultTexts"}, ProtocolState::Idle, {}},
        {169, {"start RightToLeft", "ready false", "clearResultTexts"}, ProtocolState::Idle, {}},
        {170, {"stop", "ready false"}, ProtocolState::AwaitingBlock, {105}},
        {171, {"showDashes", "ready false", "clearResultTexts"}, ProtocolState::Idle, {}},
        // Noise is dropped in the same tick, and the code behind it is taken at once.
        {0, {"ready true"}, ProtocolState::Idle, {}},
        {105, {"ready true"}, ProtocolState::Idle, {}},
        {151, {"ready true"}, ProtocolState::Idle, {}},
        {166, {"ready true"}, ProtocolState::Idle, {}},
        {172, {"ready true"}, ProtocolState::Idle, {}},
        {255, {"ready true"}, ProtocolState::Idle, {}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const bool code = c.byte >= 167 && c.byte <= 171;
        Rig fresh;
        fresh.port.feed({c.byte, 167}); // behind a code, the second byte waits for the next tick
        fresh.protocol.protocolStep();
        EXPECT_EQ(fresh.panel.calls, c.calls);
        EXPECT_EQ(fresh.protocol.state(), c.next);
        EXPECT_EQ(fresh.port.written, c.written);
        EXPECT_EQ(fresh.port.waiting(), code ? 1u : 0u);
        EXPECT_EQ(fresh.protocol.waitTicks(), 0);
        EXPECT_EQ(fresh.lines.writes, 0);
    }
}

// Bytes that are no status code, in a mix that holds every such value.
Bytes noise(std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; bytes.size() < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(i * 7);
        if (byte < 167 || byte > 171) {
            bytes.push_back(byte);
        }
    }
    return bytes;
}

TEST_F(ProtocolTest, AfterNoiseOfAnyLengthTheNextTrainIsServedWithinTwoTicks) {
    for (const std::size_t length : {1u, 200u, 3000u, 20000u}) {
        SCOPED_TRACE(length);
        Rig fresh;
        Bytes line = noise(length);
        line.push_back(168);
        line.push_back(170);
        fresh.port.feed(line);
        fresh.protocol.protocolStep();
        EXPECT_EQ(fresh.panel.direction, RunDirection::LeftToRight);
        fresh.protocol.protocolStep();
        EXPECT_EQ(fresh.protocol.state(), ProtocolState::AwaitingBlock);
        EXPECT_EQ(fresh.port.written, Bytes{105});
        EXPECT_EQ(fresh.port.waiting(), 0u);
        // The block comes and is read whole, not against stale noise.
        fresh.port.feed(block(kPayload));
        fresh.protocol.protocolStep();
        EXPECT_EQ(fresh.evaluator.records.size(), 1u);
        EXPECT_EQ(fresh.lines.writes, 0);
    }
}

TEST_F(ProtocolTest, NoiseBetweenTwoCodesLeavesTheSecondForTheNextTick) {
    Bytes line = {168};
    const Bytes burst = noise(50);
    line.insert(line.end(), burst.begin(), burst.end());
    line.push_back(171);
    port.feed(line);
    protocol.protocolStep();
    EXPECT_EQ(panel.calls, (Calls{"start LeftToRight", "ready false", "clearResultTexts"}));
    EXPECT_EQ(port.waiting(), 51u);
    panel.calls.clear();
    protocol.protocolStep();
    EXPECT_EQ(panel.calls, (Calls{"showDashes", "ready false", "clearResultTexts"}));
    EXPECT_EQ(port.waiting(), 0u);
}

// What the device sent while a dialog held the ticks back, and what the first step after it does.
struct BacklogCase {
    const char* what;
    Bytes backlog;
    Bytes written;
    ProtocolState next;
    bool ready;
    RunDirection direction;
};

TEST_F(ProtocolTest, AfterAPauseTheBacklogIsCaughtUpInOneStep) {
    const BacklogCase cases[] = {
        // A result given up by the device, then the next train's result, which it waits for.
        {"a result waits",
         {168, 1, 170, 0, 167, 169, 170},
         {105},
         ProtocolState::AwaitingBlock,
         false,
         RunDirection::Off},
        {"the device gave up and is ready",
         {168, 170, 167},
         {},
         ProtocolState::Idle,
         true,
         RunDirection::Off},
        {"a new train runs",
         {169, 170, 167, 255, 168},
         {},
         ProtocolState::Idle,
         false,
         RunDirection::LeftToRight},
        {"noise only", {0, 1, 2}, {}, ProtocolState::Idle, false, RunDirection::Off},
    };
    for (const BacklogCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig fresh;
        fresh.port.feed(c.backlog);
        fresh.protocol.resumeAfterPause();
        fresh.protocol.protocolStep();
        EXPECT_EQ(fresh.port.written, c.written);
        EXPECT_EQ(fresh.protocol.state(), c.next);
        EXPECT_EQ(fresh.panel.ready, c.ready);
        EXPECT_EQ(fresh.panel.direction, c.direction);
        EXPECT_EQ(fresh.port.waiting(), 0u);
        if (c.next == ProtocolState::AwaitingBlock) {
            fresh.port.feed(block(kPayload));
            fresh.protocol.protocolStep();
            EXPECT_EQ(fresh.evaluator.records.size(), 1u);
            EXPECT_EQ(fresh.lines.writes, 0); // no "Fehler 4"
        }
        // Later steps go back to one code per tick.
        fresh.port.feed({168, 167});
        fresh.protocol.protocolStep();
        EXPECT_EQ(fresh.port.waiting(), 1u);
    }
}

TEST_F(ProtocolTest, ABacklogBehindAnAwaitedBlockIsCaughtUpAfterTheBlock) {
    awaitBlock();
    Bytes line = block(kPayload);
    line.insert(line.end(), {167, 168, 170, 167});
    port.feed(line);
    protocol.resumeAfterPause();
    protocol.protocolStep();
    EXPECT_EQ(panel.calls, Calls{"evaluate"});
    protocol.protocolStep();
    EXPECT_TRUE(port.written.empty());
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    EXPECT_TRUE(panel.ready);
    EXPECT_EQ(port.waiting(), 0u);
}

// The simulated device of the demo, with the save dialog open until the device has given up one
// result and waits for the request of the next. Before, the first result after the dialog was
// read against the stale codes ("Fehler 4") and lost as well.
TEST_F(ProtocolTest, WithTheSimulatorTheFirstResultAfterADialogArrives) {
    sim::SimOptions options = sim::demoScenario();
    options.pace = 0.5;
    sim::SimDevice device(options, 7);
    const auto tick = [&](bool dialogOpen) {
        const std::vector<std::uint8_t> sent = device.advance(100);
        port.feed(sent);
        if (dialogOpen) {
            return;
        }
        protocol.protocolStep();
        for (const std::uint8_t byte : port.written) {
            device.receive(byte);
        }
        port.written.clear();
    };
    // Two results served normally first.
    for (int i = 0; i < 3000 && device.counters().blocksGood < 2; ++i) {
        tick(false);
    }
    ASSERT_EQ(evaluator.records.size(), 2U);
    int dialogTicks = 0;
    while (dialogTicks < 3000 && !(device.counters().requestTimeouts == 1 &&
                                   device.phase() == sim::SimDevice::Phase::AwaitingRequest)) {
        tick(true);
        ++dialogTicks;
    }
    ASSERT_EQ(device.phase(), sim::SimDevice::Phase::AwaitingRequest);
    protocol.resumeAfterPause();
    for (int i = 0; i < 50 && device.counters().blocksGood < 3; ++i) {
        tick(false);
    }
    tick(false);
    EXPECT_EQ(device.counters().blocksGood, 3);
    EXPECT_EQ(evaluator.records.size(), 3U);
    EXPECT_EQ(lines.text(Line::Info), "");
    EXPECT_EQ(device.counters().requestsIgnored, 0);
}

TEST_F(ProtocolTest, IdleWithNothingWaitingDoesNothing) {
    steps(3);
    EXPECT_TRUE(panel.calls.empty());
    EXPECT_EQ(lines.writes, 0);
    EXPECT_TRUE(port.written.empty());
}

TEST_F(ProtocolTest, ErrorRightAfterAStatusByteDropsIt) {
    port.errorsOnRead = PortErrorOverrun;
    port.feed({168});
    protocol.protocolStep();
    EXPECT_TRUE(panel.calls.empty());
    EXPECT_EQ(port.waiting(), 0u);
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    EXPECT_EQ(lines.writes, 0);
}

TEST_F(ProtocolTest, ErrorsRaisedBeforeTheTickAreClearedByTheCount) {
    port.pendingErrors = PortErrorIo;
    port.feed({167});
    protocol.protocolStep();
    EXPECT_EQ(panel.calls, Calls{"ready true"});
}

TEST_F(ProtocolTest, GoodBlockIsEvaluated) {
    const Bytes good = block(kPayload);
    awaitBlock();
    port.feed(good);
    protocol.protocolStep();
    ASSERT_EQ(evaluator.records.size(), 1u);
    EXPECT_EQ(Bytes(evaluator.records[0].begin(), evaluator.records[0].end()), good);
    EXPECT_EQ(panel.calls, Calls{"evaluate"});
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    EXPECT_EQ(lines.writes, 0);
}

TEST_F(ProtocolTest, BlockOfZerosPassesTheCheck) {
    awaitBlock();
    port.feed(Bytes(15, 0));
    protocol.protocolStep();
    EXPECT_EQ(evaluator.records.size(), 1u);
}

TEST_F(ProtocolTest, WrongCheckByteShowsErrorFour) {
    Bytes bad = block(kPayload);
    bad[14] ^= 0x01;
    awaitBlock();
    port.feed(bad);
    protocol.protocolStep();
    EXPECT_TRUE(evaluator.records.empty());
    EXPECT_EQ(panel.calls, (Calls{"showDashes", "clearResultTexts"}));
    EXPECT_EQ(lines.text(Line::Info), "Fehler 4 COM-Schnittstelle!");
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    // The record still holds the bytes read, check byte included.
    EXPECT_EQ(Bytes(protocol.record().begin(), protocol.record().end()), bad);
}

TEST_F(ProtocolTest, ErrorRightAfterTheBlockReadShowsErrorOneAndLeavesTheRecord) {
    awaitBlock();
    port.feed(block(kPayload));
    port.errorsOnRead = PortErrorReceiveOverflow;
    protocol.protocolStep();
    EXPECT_TRUE(evaluator.records.empty());
    EXPECT_EQ(panel.calls, (Calls{"showDashes", "clearResultTexts"}));
    EXPECT_EQ(lines.text(Line::Info), "Fehler 1 COM-Schnittstelle!");
    EXPECT_EQ(protocol.record(), MeasurementRecord{});
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
}

TEST_F(ProtocolTest, TwentyBytesGiveTheBlockThenFiveStatusBytesOnePerTick) {
    awaitBlock();
    Bytes input = block(kPayload);
    for (std::uint8_t b : {167, 168, 171, 169, 170}) {
        input.push_back(b);
    }
    port.feed(input);
    protocol.protocolStep();
    EXPECT_EQ(evaluator.records.size(), 1u);
    EXPECT_EQ(port.waiting(), 5u);
    const Calls perTick[] = {
        {"ready true"},
        {"start LeftToRight", "ready false", "clearResultTexts"},
        {"showDashes", "ready false", "clearResultTexts"},
        {"start RightToLeft", "ready false", "clearResultTexts"},
        {"stop", "ready false"},
    };
    for (const Calls& expected : perTick) {
        panel.calls.clear();
        protocol.protocolStep();
        EXPECT_EQ(panel.calls, expected);
    }
    EXPECT_EQ(port.waiting(), 0u);
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitingBlock);
    EXPECT_EQ(port.written, Bytes{105});
}

TEST_F(ProtocolTest, FourteenBytesTimeOutOnTheTwentyFirstTick) {
    awaitBlock();
    port.feed(Bytes(14, 167));
    for (int tick = 1; tick <= 20; ++tick) {
        protocol.protocolStep();
        EXPECT_EQ(protocol.waitTicks(), tick);
    }
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitingBlock);
    EXPECT_TRUE(panel.calls.empty());
    EXPECT_EQ(lines.writes, 0);
    EXPECT_EQ(port.waiting(), 14u);

    protocol.protocolStep();
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    EXPECT_EQ(port.waiting(), 0u);
    EXPECT_EQ(panel.calls, (Calls{"showDashes", "clearResultTexts"}));
    EXPECT_EQ(lines.text(Line::Info), "Timeout COM-Schnittstelle!");
    EXPECT_TRUE(evaluator.records.empty());
    EXPECT_EQ(protocol.waitTicks(), 21);
}

TEST_F(ProtocolTest, BlockCompleteInTheTwentyFirstTickIsStillTaken) {
    awaitBlock();
    steps(20);
    port.feed(block(kPayload));
    protocol.protocolStep();
    EXPECT_EQ(evaluator.records.size(), 1u);
    EXPECT_EQ(lines.writes, 0);
    EXPECT_EQ(protocol.waitTicks(), 20);
}

TEST_F(ProtocolTest, AfterATimeOutANewResultReadyStartsAFreshWait) {
    awaitBlock();
    steps(21);
    ASSERT_EQ(lines.text(Line::Info), "Timeout COM-Schnittstelle!");
    awaitBlock();
    EXPECT_EQ(protocol.waitTicks(), 0);
    steps(3); // the block is a few ticks late
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitingBlock);
    port.feed(block(kPayload));
    protocol.protocolStep();
    EXPECT_EQ(evaluator.records.size(), 1u);
    EXPECT_EQ(panel.calls, Calls{"evaluate"});
}

TEST_F(ProtocolTest, StatusBytesWhileAwaitingCountTowardsTheBlock) {
    awaitBlock();
    const Bytes codes = {167, 168, 169, 170, 171, 167, 168};
    port.feed(codes);
    protocol.protocolStep();
    EXPECT_TRUE(panel.calls.empty());
    Bytes rest(7, 0);
    rest.push_back(static_cast<std::uint8_t>(167 ^ 168 ^ 169 ^ 170 ^ 171 ^ 167 ^ 168));
    port.feed(rest);
    protocol.protocolStep();
    EXPECT_EQ(panel.calls, Calls{"evaluate"});
    EXPECT_EQ(evaluator.records[0][0], 167);
}

TEST_F(ProtocolTest, CancelWhileAwaitingSendsAndTheWaitGoesOn) {
    awaitBlock();
    steps(3);
    protocol.sendCancel();
    EXPECT_EQ(port.written, Bytes{151});
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitingBlock);
    EXPECT_EQ(protocol.waitTicks(), 3);
    EXPECT_TRUE(panel.calls.empty());
    EXPECT_EQ(lines.writes, 0);
    port.feed(block(kPayload));
    protocol.protocolStep();
    EXPECT_EQ(evaluator.records.size(), 1u);
}

TEST_F(ProtocolTest, CancelOnAClosedPortSendsAndShowsNothing) {
    link.closePort();
    protocol.sendCancel();
    EXPECT_TRUE(port.written.empty());
    EXPECT_TRUE(panel.calls.empty());
    EXPECT_EQ(lines.writes, 0);
}

TEST_F(ProtocolTest, ClosedPortShowsItsMessageEveryTickAndGivesUpTheWait) {
    awaitBlock();
    steps(5);
    link.closePort();
    lines.setLineText(Line::Measure, "x");
    lines.setLineText(Line::Speed, "y");
    lines.setLineText(Line::Statistics, "kept");
    for (int tick = 0; tick < 30; ++tick) {
        panel.calls.clear();
        protocol.protocolStep();
        EXPECT_EQ(panel.calls, Calls{"showDashes"});
        EXPECT_EQ(lines.text(Line::Info), kNotOpened);
        EXPECT_EQ(lines.text(Line::Measure), "");
        EXPECT_EQ(lines.text(Line::Speed), "");
    }
    EXPECT_EQ(lines.text(Line::Statistics), "kept");
    EXPECT_EQ(protocol.state(), ProtocolState::Idle);
    // Reopened, the late block is no block any more: its first byte is taken as a status byte.
    link.openPort(1024);
    port.feed({171});
    panel.calls.clear();
    protocol.protocolStep();
    EXPECT_EQ(panel.calls, (Calls{"showDashes", "ready false", "clearResultTexts"}));
}

TEST_F(ProtocolTest, LostPortSwitchesTheReadyLightOffAndSaysWhyEveryTick) {
    struct Case {
        PortAccess reason;
        std::string info;
    };
    const std::vector<Case> cases = {
        {PortAccess::Missing, "Verbindung zur COM-Schnittstelle 1 verloren: nicht vorhanden"},
        {PortAccess::Busy, "Verbindung zur COM-Schnittstelle 1 verloren: belegt \x96 von einem "
                           "anderen Programm ge\xF6"
                           "ffnet"},
        {PortAccess::Unknown, "Verbindung zur COM-Schnittstelle 1 verloren!"},
    };
    for (const Case& c : cases) {
        link.openPort(255);
        port.feed({167});
        protocol.protocolStep();
        ASSERT_TRUE(panel.ready);
        port.failure = c.reason;
        port.unplug();
        for (int tick = 0; tick < 3; ++tick) {
            panel.calls.clear();
            protocol.protocolStep();
            EXPECT_EQ(panel.calls, (Calls{"showDashes", "ready false"}));
            EXPECT_FALSE(panel.ready);
            EXPECT_EQ(lines.text(Line::Info), c.info);
        }
    }
    // The port dialog starts afresh: a port that then fails to open is no lost one.
    port.refused.insert(1);
    dialogs.inputAnswers.push_back("1");
    link.choosePort();
    protocol.protocolStep();
    EXPECT_EQ(lines.text(Line::Info), kNotOpened);
}

TEST_F(ProtocolTest, ReadyWhileTheRunningLightRunsKeepsItRunning) {
    port.feed({168, 167});
    steps(2);
    EXPECT_EQ(panel.direction, RunDirection::LeftToRight);
    EXPECT_TRUE(panel.ready);
    EXPECT_EQ(panel.calls,
              (Calls{"start LeftToRight", "ready false", "clearResultTexts", "ready true"}));
}

TEST_F(ProtocolTest, WaitSurvivesAPortReopenedMeanwhile) {
    awaitBlock();
    steps(4);
    link.closePort();
    link.openPort(1024); // as the port dialog does, between two ticks
    protocol.protocolStep();
    EXPECT_EQ(protocol.state(), ProtocolState::AwaitingBlock);
    EXPECT_EQ(protocol.waitTicks(), 5);
}

} // namespace
} // namespace quendar
