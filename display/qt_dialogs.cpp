#include "display/qt_dialogs.h"

#include "display/qt_text.h"
#include "platform/path_limit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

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

// Up and Down in the entry field move through the list, so a port can be picked without leaving
// the field.
class ListKeys final : public QObject {
public:
    explicit ListKeys(QListWidget* list) : QObject(list), m_list(list) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                const int last = m_list->count() - 1;
                const int row = m_list->currentRow();
                const int next = key == Qt::Key_Down ? (row < 0 ? 0 : std::min(row + 1, last))
                                                     : std::max(row - 1, 0);
                m_list->setCurrentRow(next);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListWidget* m_list;
};

void addInputHelp(QInputDialog& dialog, QBoxLayout& layout, QLineEdit& edit,
                  const InputHelp& help) {
    int at = 1; // below the prompt
    if (!help.heading.empty()) {
        auto* heading = new QLabel(qStringFromCp1252(help.heading), &dialog);
        heading->setTextFormat(Qt::PlainText);
        layout.insertWidget(at++, heading);
    }
    if (!help.choices.empty()) {
        auto* list = new QListWidget(&dialog);
        list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        QStringList values;
        for (const InputChoice& choice : help.choices) {
            list->addItem(qStringFromCp1252(choice.line));
            values.append(qStringFromCp1252(choice.value));
        }
        // Wide enough for the longest line, high enough for a few ports without a scroll bar.
        list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() + 24);
        list->setMaximumHeight(list->sizeHintForRow(0) * std::min<int>(list->count(), 8) +
                               2 * list->frameWidth() + 4);
        // The row of the preset is current, so the arrow keys go on from the port in use.
        if (const qsizetype row = values.indexOf(dialog.textValue()); row >= 0) {
            const QSignalBlocker quiet(list);
            list->setCurrentRow(static_cast<int>(row));
        }
        QObject::connect(list, &QListWidget::currentRowChanged, &dialog,
                         [&dialog, values](int row) {
                             if (row >= 0 && row < values.size()) {
                                 dialog.setTextValue(values.at(row));
                             }
                         });
        QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
        layout.insertWidget(at++, list);
        edit.installEventFilter(new ListKeys(list));
    }
    if (help.preview) {
        auto* preview = new QLabel(&dialog);
        preview->setObjectName(QStringLiteral("preview"));
        preview->setTextFormat(Qt::PlainText);
        const auto update = [preview, show = help.preview](const QString& typed) {
            preview->setText(qStringFromCp1252(show(cp1252FromQString(typed))));
        };
        update(dialog.textValue());
        QObject::connect(&dialog, &QInputDialog::textValueChanged, preview, update);
        layout.insertWidget(layout.indexOf(&edit) + 1, preview);
    }
}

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

bool QtDialogs::askYesNo(std::string_view caption, std::string_view text) {
    if (m_gate.closeRequested()) {
        return false;
    }
    const ModalGate::Scope modal(m_gate);
    QMessageBox box(QMessageBox::Question, qStringFromCp1252(caption), qStringFromCp1252(text),
                    QMessageBox::NoButton, m_parent);
    // Own German texts rather than the standard buttons, whose words follow the translation.
    QPushButton* yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes && !m_gate.closeRequested();
}

std::string QtDialogs::inputText(std::string_view title, std::string_view prompt,
                                 std::string_view preset, const InputHelp& help) {
    if (m_gate.closeRequested()) {
        return {};
    }
    const ModalGate::Scope modal(m_gate);
    QInputDialog dialog(m_parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(qStringFromCp1252(title));
    dialog.setLabelText(qStringFromCp1252(prompt));
    dialog.setTextValue(qStringFromCp1252(preset));
    // The dialog builds its layout (prompt, entry, buttons) on demand; asking for its size makes
    // it, so the list can go between prompt and entry and the preview under the entry.
    (void)dialog.sizeHint();
    auto* layout = qobject_cast<QBoxLayout*>(dialog.layout());
    auto* edit = dialog.findChild<QLineEdit*>();
    if (layout != nullptr && edit != nullptr) {
        addInputHelp(dialog, *layout, *edit, help);
    } else if (const std::string text = help.text(); !text.empty()) {
        dialog.setLabelText(qStringFromCp1252(prompt) + QStringLiteral("\n\n") +
                            qStringFromCp1252(text));
    }
    // Showing selects the preset text; the caret belongs at its end instead.
    QTimer::singleShot(0, &dialog, [&dialog] {
        if (auto* line = dialog.findChild<QLineEdit*>()) {
            line->end(false);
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
