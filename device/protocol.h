#pragma once
// The byte conversation with the measuring device, one step per timer tick.

#include "core/evaluation.h"
#include "core/parts.h"
#include "core/record.h"
#include "core/ui.h"
#include "device/device_link.h"

#include <array>
#include <cstdint>

namespace quendar {

/// Protocol state between ticks.
enum class ProtocolState { Idle, AwaitingBlock };

/// The device protocol state machine.
class DeviceProtocol final : public ProtocolPart {
public:
    /// Size of the data block including its check byte.
    static constexpr int kBlockSize = static_cast<int>(kRecordSize);
    /// Ticks without a complete block after which the wait is given up (on the next one).
    static constexpr int kMaxWaitTicks = 20;

    /// All references must outlive the protocol.
    DeviceProtocol(SerialPort& port, const PortNumberSource& portNumber, ResultEvaluator& evaluator,
                   StatusLines& lines, PanelControl& panel);

    /// One step: acts on at most one status code or one whole block, never waits for the line.
    /// Waiting bytes that are no status code are dropped in the same step, so line noise never
    /// delays the codes behind it.
    void protocolStep() override;
    /// Writes the cancel command, whatever the state; nothing else changes.
    void sendCancel() override;
    /// The next step in Idle takes every waiting byte: each status code's effect on the panel
    /// and the texts in order, but only the last code may ask for a block, since a result
    /// followed by later codes has been given up by the device already.
    void resumeAfterPause() override { m_catchUp = true; }

    /// The current state.
    [[nodiscard]] ProtocolState state() const { return m_state; }
    /// Ticks counted while awaiting the block.
    [[nodiscard]] int waitTicks() const { return m_waitTicks; }
    /// The record of the last block read.
    [[nodiscard]] const MeasurementRecord& record() const { return m_record; }

private:
    void stepIdle();
    void stepAwaitingBlock();
    // Takes the whole backlog after missed ticks; see resumeAfterPause.
    void catchUpIdle();
    // Acts on one status byte taken in Idle; unknown values change nothing.
    void react(std::uint8_t code);
    // True for the five status codes the device sends.
    [[nodiscard]] static bool isStatusCode(std::uint8_t byte);
    // Reads and drops every byte waiting.
    void discardInput();

    SerialPort& m_port;
    const PortNumberSource& m_portNumber;
    ResultEvaluator& m_evaluator;
    StatusLines& m_lines;
    PanelControl& m_panel;
    ProtocolState m_state = ProtocolState::Idle;
    std::int32_t m_waitTicks = 0;
    bool m_catchUp = false;
    std::array<std::uint8_t, 255> m_receive{};
    std::array<std::uint8_t, 255> m_send{};
    MeasurementRecord m_record{};
};

} // namespace quendar
