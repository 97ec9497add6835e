#include "display/qt_dialogs.h"

#include "display/qt_text.h"
#include "platform/path_limit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace quendar {
namespace {

bool folderExists(const QString& path) {
    return QFileInfo(path).absoluteDir().exists();
}

// Qt's own save dialog accepts a name in a folder that does not exist; the log would then have
// nowhere to go. This one stays open instead, as it does for other names it cannot use.
class SaveDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        // A native dialog has already closed when it accepts; only Qt's own, built of widgets,
        // can stay open. A native choice is checked after the dialog has returned.
        const bool builtOfWidgets = findChild<QLineEdit*>() != nullptr;
        const QStringList files = selectedFiles();
        if (builtOfWidgets && !files.isEmpty() && !folderExists(files.constFirst())) {
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

void rejectOpenDialogs() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) {
            dialog->reject();
        }
    }
}

QtDialogs::QtDialogs(QWidget* parent, ModalGate& gate, QString saveStart)
    : m_parent(parent), m_gate(gate), m_saveStart(std::move(saveStart)) {}

bool QtDialogs::closeRequested() const {
    return m_gate.closeRequested();
}

void QtDialogs::messageBox(std::string_view caption, std::string_view text) {
    if (m_gate.closeRequested()) {
        return;
    }
    const ModalGate::Scope modal(m_gate);
    QMessageBox box(QMessageBox::NoIcon, qStringFromCp1252(caption), qStringFromCp1252(text),
                    QMessageBox::Ok, m_parent);
    box.exec();
}

std::string QtDialogs::inputText(std::string_view title, std::string_view prompt,
                                 std::string_view preset, std::string_view details) {
    if (m_gate.closeRequested()) {
        return {};
    }
    const ModalGate::Scope modal(m_gate);
    QInputDialog dialog(m_parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(qStringFromCp1252(title));
    dialog.setLabelText(qStringFromCp1252(prompt));
    dialog.setTextValue(qStringFromCp1252(preset));
    if (!details.empty()) {
        // The dialog builds its layout (prompt, entry, buttons) on demand; asking for its size
        // makes it, so the details can go between prompt and entry.
        (void)dialog.sizeHint();
        if (auto* layout = qobject_cast<QBoxLayout*>(dialog.layout())) {
            auto* label = new QLabel(qStringFromCp1252(details), &dialog);
            label->setTextFormat(Qt::PlainText);
            label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            layout->insertWidget(1, label);
        } else {
            dialog.setLabelText(qStringFromCp1252(prompt) + QStringLiteral("\n\n") +
                                qStringFromCp1252(details));
        }
    }
    // Showing selects the preset text; the caret belongs at its end instead.
    QTimer::singleShot(0, &dialog, [&dialog] {
        if (auto* edit = dialog.findChild<QLineEdit*>()) {
            edit->end(false);
        }
    });
    if (dialog.exec() != QDialog::Accepted || m_gate.closeRequested()) {
        return {};
    }
    return cp1252FromQString(dialog.textValue());
}

std::string QtDialogs::saveFileName(std::string_view title, std::string_view filter) {
    if (m_gate.closeRequested()) {
        return {};
    }
    const ModalGate::Scope modal(m_gate);
    SaveDialog dialog(m_parent, qStringFromCp1252(title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(qStringFromCp1252(filter));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!m_saveStart.isEmpty()) {
        dialog.setDirectory(m_saveStart);
    }
    if (dialog.exec() != QDialog::Accepted || m_gate.closeRequested() ||
        dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString chosen = dialog.selectedFiles().constFirst();
    // Only a native dialog can get here with a missing folder; that choice counts as cancelled.
    if (!folderExists(chosen)) {
        return {};
    }
    const QString path = QDir::toNativeSeparators(chosen);
    if (path.size() > maxSavePathLength()) {
        return {};
    }
    // Paths stay in the platform's own file-name encoding.
    return path.toStdString();
}

} // namespace quendar
