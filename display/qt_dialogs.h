#pragma once
// The program's modal dialogs on Qt. Every dialog passes through the modal gate so that no tick
// runs while it is open, and a close request noted at the gate ends it as cancelled.

#include "core/ui.h"
#include "display/modal_gate.h"

#include <QString>

class QWidget;

namespace quendar {

/// Ends every modal dialog open right now as cancelled; each returns once control is back in the
/// event loop it runs.
void rejectOpenDialogs();

/// Dialogs on Qt, modal to `parent`. Once the gate has a close request, a dialog that was open
/// returns as cancelled and a new one is not shown.
class QtDialogs final : public Dialogs {
public:
    /// `parent` may be null; both must outlive the dialogs. The save dialog opens in
    /// `saveStart` when it is not empty.
    QtDialogs(QWidget* parent, ModalGate& gate, QString saveStart = {});

    [[nodiscard]] bool closeRequested() const override;
    void messageBox(std::string_view caption, std::string_view text) override;
    std::string inputText(std::string_view title, std::string_view prompt, std::string_view preset,
                          const InputHelp& help = {}) override;
    bool askYesNo(std::string_view caption, std::string_view text) override;
    std::string saveFileName(std::string_view title, std::string_view filter) override;

private:
    QWidget* m_parent;
    ModalGate& m_gate;
    QString m_saveStart;
};

} // namespace quendar
