// The real save dialog, driven as a user types into it: a typed name comes back as a full path
// (the log then adds ".log" where it is missing), a name in a folder that does not exist is
// refused and the dialog stays open, and an existing file is chosen without a question.

#include "display/modal_gate.h"
#include "display/qt_dialogs.h"
#include "log/log_format.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace quendar;

namespace {

// What the user did inside the dialog, seen from there.
struct Visit {
    bool found = false;          ///< the save dialog was the active modal dialog
    bool openAfterEnter = false; ///< it was still open after Enter
    bool otherModal = false;     ///< another modal dialog (a question) came up
};

// Types `name` into the open save dialog and presses Enter; presses Escape if it stays open.
void typeAndEnter(const QString& name, Visit& visit) {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
        return;
    }
    visit.found = true;
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit == nullptr) {
        dialog->reject(); // the test then fails on the answer, instead of hanging
        return;
    }
    edit->setText(name);
    // A question would open its own loop inside Enter; note it and send it away from there.
    QTimer::singleShot(50, dialog, [dialog, &visit] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* question = qobject_cast<QDialog*>(modal);
            question != nullptr && question != dialog) {
            visit.otherModal = true;
            question->reject();
        }
    });
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::qWait(100);
    visit.openAfterEnter = dialog->isVisible();
    if (dialog->isVisible()) {
        QTest::keyClick(dialog, Qt::Key_Escape);
    }
}

// The dialog opens wherever Qt last left it, so names are typed with their folder.
std::string runDialog(const QString& name, Visit& visit) {
    ModalGate gate;
    QtDialogs dialogs(nullptr, gate);
    QTimer::singleShot(0, [&] { typeAndEnter(name, visit); });
    return dialogs.saveFileName("Messdaten speichern unter....", "Log-Datei (*.log)");
}

QString fromPath(const std::string& path) {
    return QString::fromStdString(path);
}

} // namespace

class SaveDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Qt's file dialog remembers its last folder in the user's settings; keep tests out.
        QStandardPaths::setTestModeEnabled(true);
    }

    void typedNamesComeBackAsFullPaths_data() {
        QTest::addColumn<QString>("typed"); // all relative to a fresh folder
        QTest::addColumn<QString>("returned");
        QTest::addColumn<QString>("logFile");
        QTest::newRow("plain name") << "fahrt"
                                    << "fahrt"
                                    << "fahrt.log";
        QTest::newRow("with .log") << "fahrt.log"
                                   << "fahrt.log"
                                   << "fahrt.log";
        QTest::newRow("other extension") << "fahrt.txt"
                                         << "fahrt.txt"
                                         << "fahrt.txt.log";
        QTest::newRow("existing subfolder") << "sub/fahrt"
                                            << "sub/fahrt"
                                            << "sub/fahrt.log";
    }
    void typedNamesComeBackAsFullPaths() {
        QFETCH(QString, typed);
        QFETCH(QString, returned);
        QFETCH(QString, logFile);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        Visit visit;
        const std::string chosen = runDialog(dir.filePath(typed), visit);
        QVERIFY(visit.found);
        QVERIFY(!visit.openAfterEnter);
        QCOMPARE(fromPath(chosen), QDir::toNativeSeparators(dir.filePath(returned)));
        QCOMPARE(fromPath(withLogExtension(chosen)),
                 QDir::toNativeSeparators(dir.filePath(logFile)));
    }

    void aNameInAMissingFolderIsRefused_data() {
        QTest::addColumn<QString>("typed"); // relative to a fresh folder
        QTest::newRow("missing folder") << "no/fahrt";
        QTest::newRow("missing folders") << "no/such/folder/fahrt.log";
    }
    void aNameInAMissingFolderIsRefused() {
        QFETCH(QString, typed);
        QTemporaryDir dir;
        Visit visit;
        // The dialog stays open on Enter; Escape then leaves it as cancelled.
        const std::string chosen = runDialog(dir.filePath(typed), visit);
        QVERIFY(visit.found);
        QVERIFY(visit.openAfterEnter);
        QVERIFY(!visit.otherModal);
        QCOMPARE(chosen, std::string());
        QVERIFY(!QDir(dir.filePath(QStringLiteral("no"))).exists());
    }

    void anExistingFileIsChosenWithoutAQuestion() {
        QTemporaryDir dir;
        QFile old(dir.filePath(QStringLiteral("alt.log")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old lines\r\n");
        old.close();
        Visit visit;
        const std::string chosen = runDialog(old.fileName(), visit);
        QVERIFY(visit.found);
        QVERIFY(!visit.otherModal);
        QVERIFY(!visit.openAfterEnter);
        QCOMPARE(fromPath(chosen),
                 QDir::toNativeSeparators(dir.filePath(QStringLiteral("alt.log"))));
    }
};

QTEST_MAIN(SaveDialogTest)
#include "save_dialog_test.moc"
