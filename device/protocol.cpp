#include "device/protocol.h"

#include "core/format.h"

namespace quendar {
namespace {

constexpr int kBlockReadError = 1;
constexpr int kChecksumError = 4;

} // namespace

DeviceProtocol::DeviceProtocol(SerialPort& port, const PortNumberSource& portNumber,
                               ResultEvaluator& evaluator, StatusLines& lines, PanelControl& panel)
    : m_port(port), m_portNumber(portNumber), m_evaluator(evaluator), m_lines(lines),
      m_panel(panel) {}

void DeviceProtocol::protocolStep() {
    if (!m_port.isOpen()) {
        m_catchUp = false;
        // Repeated every tick while closed; an awaited block is given up without a time-out.
        m_panel.showDashes();
        if (m_portNumber.portLost()) {
            // The device that said it was ready is gone: neither the light nor the text may
            // suggest a port that is still there.
            m_panel.setReady(false);
            m_lines.setLineText(
                Line::Info, portLostText(m_portNumber.portNumber(), m_portNumber.portLossReason()));
        } else {
            m_lines.setLineText(Line::Info, portNotOpenedText(m_portNumber.portNumber()));
        }
        m_lines.setLineText(Line::Measure, "");
        m_lines.setLineText(Line::Speed, "");
        m_state = ProtocolState::Idle;
        return;
    }
    if (m_state == ProtocolState::Idle && m_catchUp) {
        // While a block is awaited the backlog waits: it may hold the block, and what follows
        // the block is caught up with in the first step after it.
        m_catchUp = false;
        catchUpIdle();
    } else if (m_state == ProtocolState::Idle) {
        stepIdle();
    } else {
        stepAwaitingBlock();
    }
}

void DeviceProtocol::sendCancel() {
    // Whatever the state: on a closed port the write simply sends nothing.
    m_send[0] = static_cast<std::uint8_t>(HostCommand::CancelMeasurement);
    (void)m_port.write(m_send.data(), 1);
}

void DeviceProtocol::stepIdle() {
    // Only the bytes waiting now: a line that keeps sending cannot hold the tick.
    for (int waiting = m_port.bytesWaiting(); waiting > 0; --waiting) {
        if (m_port.read(m_receive.data(), 1) <= 0) {
            return;
        }
        if (m_port.errorStatus() != PortErrorNone) {
            return;
        }
        // One status code per tick: codes that come faster wait their turn in the input. Noise
        // is dropped at once; taken a byte per tick, a burst of it would deafen the line for
        // minutes and leave stale bytes to be read as the next block.
        if (isStatusCode(m_receive[0])) {
            react(m_receive[0]);
            return;
        }
    }
}

void DeviceProtocol::catchUpIdle() {
    int last = -1;
    for (int waiting = m_port.bytesWaiting(); waiting > 0; --waiting) {
        if (m_port.read(m_receive.data(), 1) <= 0) {
            break;
        }
        if (m_port.errorStatus() != PortErrorNone || !isStatusCode(m_receive[0])) {
            continue;
        }
        if (last == static_cast<int>(DeviceCode::ResultReady)) {
            // A later code shows that the device no longer waits for this result's request:
            // asking now would only have the next block read against the codes behind it.
            m_panel.stopRunningLight();
            m_panel.setReady(false);
        } else if (last >= 0) {
            react(static_cast<std::uint8_t>(last));
        }
        last = m_receive[0];
    }
    if (last >= 0) {
        react(static_cast<std::uint8_t>(last));
    }
}

bool DeviceProtocol::isStatusCode(std::uint8_t byte) {
    return byte >= static_cast<std::uint8_t>(DeviceCode::Ready) &&
           byte <= static_cast<std::uint8_t>(DeviceCode::Reset);
}

void DeviceProtocol::react(std::uint8_t code) {
    switch (static_cast<DeviceCode>(code)) {
    case DeviceCode::Ready:
        m_panel.setReady(true);
        break;
    case DeviceCode::RunLeftToRight:
        m_panel.startRunningLight(RunDirection::LeftToRight);
        m_panel.setReady(false);
        m_evaluator.clearResultTexts();
        break;
    case DeviceCode::RunRightToLeft:
        m_panel.startRunningLight(RunDirection::RightToLeft);
        m_panel.setReady(false);
        m_evaluator.clearResultTexts();
        break;
    case DeviceCode::ResultReady:
        m_panel.stopRunningLight();
        m_panel.setReady(false);
        m_waitTicks = 0;
        m_state = ProtocolState::AwaitingBlock;
        m_send[0] = static_cast<std::uint8_t>(HostCommand::RequestBlock);
        (void)m_port.write(m_send.data(), 1);
        break;
    case DeviceCode::Reset:
        m_panel.showDashes();
        m_panel.setReady(false);
        m_evaluator.clearResultTexts();
        break;
    default:
        break;
    }
}

void DeviceProtocol::stepAwaitingBlock() {
    // The count is tested before the tick is counted, so a block complete in the 21st tick is
    // still taken.
    if (m_port.bytesWaiting() < kBlockSize) {
        ++m_waitTicks;
        if (m_waitTicks > kMaxWaitTicks) {
            discardInput();
            m_panel.showDashes();
            m_lines.setLineText(Line::Info, "Timeout COM-Schnittstelle!");
            m_evaluator.clearResultTexts();
            m_state = ProtocolState::Idle;
        }
        return;
    }
    (void)m_port.read(m_receive.data(), kBlockSize);
    int error = 0;
    if (m_port.errorStatus() != PortErrorNone) {
        error = kBlockReadError;
    } else {
        for (int i = 0; i < kBlockSize; ++i) {
            m_record[static_cast<std::size_t>(i)] = m_receive[static_cast<std::size_t>(i)];
        }
        if (recordCheckByte(m_record) != m_record[kRecordCheck]) {
            error = kChecksumError;
        }
    }
    if (error == 0) {
        m_evaluator.evaluateRecord(m_record);
    } else {
        m_panel.showDashes();
        m_lines.setLineText(Line::Info, "Fehler " + formatInteger(error) + " COM-Schnittstelle!");
        m_evaluator.clearResultTexts();
    }
    m_state = ProtocolState::Idle;
}

void DeviceProtocol::discardInput() {
    while (m_port.bytesWaiting() > 0) {
        // A port that claims bytes but yields none would otherwise hold the tick forever.
        if (m_port.read(m_receive.data(), 1) <= 0) {
            break;
        }
    }
}

} // namespace quendar
