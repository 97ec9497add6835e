#pragma once
// Every modal dialog of the program goes through this gate; while one is open the timer's ticks
// are dropped, so Qt's nested dialog loop cannot run protocol steps or relayouts behind it. The
// gate also knows when the program has been asked to close: from then on no dialog waits for an
// answer and no tick runs, so nothing can happen between the close request and the close road.

namespace quendar {

/// Counts the modal dialogs open right now.
class ModalGate {
public:
    /// Marks a modal dialog as open for the lifetime of the scope.
    class Scope {
    public:
        explicit Scope(ModalGate& gate) : m_gate(gate) { ++m_gate.m_depth; }
        ~Scope() { --m_gate.m_depth; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ModalGate& m_gate;
    };

    /// True while at least one modal dialog is open.
    [[nodiscard]] bool isOpen() const { return m_depth > 0; }

    /// Notes that the program has been asked to close; it stays so.
    void requestClose() { m_closeRequested = true; }
    /// True once the program has been asked to close.
    [[nodiscard]] bool closeRequested() const { return m_closeRequested; }

private:
    int m_depth = 0;
    bool m_closeRequested = false;
};

} // namespace quendar
