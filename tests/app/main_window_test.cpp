// The main window on its own: geometry at creation, controls, toggle buttons and their pictures,
// tooltips, focus cycling, the resize path into the spine's relayout countdown, the close request,
// the rule that no tick runs while a modal dialog is open, and the replace question.

#include "core/application.h"
#include "display/main_window.h"
#include "display/modal_gate.h"
#include "display/picture_button.h"
#include "display/qt_dialogs.h"
#include "display/qt_translations.h"
#include "display/speed_panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

using namespace quendar;

namespace {

struct RecordingEvents final : WindowEvents {
    void onSizeChanged() override { ++sizes; }
    void onButtonClicked(Button b) override { clicks.push_back(b); }
    void onTimer() override { ++ticks; }
    void onCloseRequested() override { ++closeRequests; }
    int sizes = 0;
    int ticks = 0;
    int closeRequests = 0;
    std::vector<Button> clicks;
};

// Closes the next modal dialog once `afterMs` have passed.
void closeModalLater(int afterMs) {
    QTimer::singleShot(afterMs, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();
            }
        }
    });
}

// The parts behind the spine that the resize path does not reach.
struct IdleParts final : LinkPart, ProtocolPart, LogPart, StatisticsPart {
    void loadPortConfig() override {}
    void openPortAtStartup() override {}
    void choosePort() override {}
    void closePort() override {}
    void protocolStep() override {}
    void sendCancel() override {}
    void resumeAfterPause() override {}
    void onLogButton(bool) override {}
    void stopLogging() override {}
    void toggleStatistics(bool) override {}
};

// An assets folder whose toggle pictures differ by colour, released and pressed.
struct TogglePictures {
    QTemporaryDir dir;
    TogglePictures() {
        write("Datei_speichern.bmp", Qt::red);
        write("Datei_speichern_unter.bmp", Qt::blue);
        write("Berechnen_p.bmp", Qt::green);
        write("Berechnen_a.bmp", Qt::magenta);
    }
    void write(const char* name, Qt::GlobalColor colour) const {
        QImage image(19, 19, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(dir.filePath(QLatin1String(name)), "BMP"));
    }
};

// The colour the button shows on screen at its centre.
QColor shownColour(PictureButton* button) {
    const QImage shot = button->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    ModalGate m_gate;
    RecordingEvents m_events;

    std::unique_ptr<MainWindow> makeWindow(const QString& assets = QStringLiteral("assets")) {
        auto w = std::make_unique<MainWindow>(m_gate, assets);
        m_events = RecordingEvents{};
        w->setEventHandler(&m_events);
        w->openMainWindow();
        w->buildControls();
        return w;
    }

private slots:
    void geometryAtCreation() {
        auto w = makeWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("Quendar 1.10"));
        QCOMPARE(w->size(), QSize(385, 305));
        QCOMPARE(w->innerWidth(), 385);
        QCOMPARE(w->minimumSize(), QSize(385, 170));
        QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QCOMPARE(w->pos(), QPoint(100, 100));
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(w->testAttribute(Qt::WA_AlwaysShowToolTips));
        w->resize(200, 100);
        QCOMPARE(w->size(), QSize(385, 170));
    }

    void controlsAtCreation() {
        auto w = makeWindow();
        const QList<QRect> buttonRects = {
            {125, 175, 25, 25}, {160, 175, 25, 25}, {195, 175, 25, 25}, {230, 175, 25, 25}};
        const Button buttons[] = {Button::Port, Button::Log, Button::Statistics, Button::Cancel};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(w->button(buttons[i])->geometry(), buttonRects[i]);
            QVERIFY(w->button(buttons[i])->isHidden());
        }
        QCOMPARE(w->button(Button::Port)->toolTip(), QStringLiteral("Schnittstelle einstellen"));
        QCOMPARE(w->button(Button::Log)->toolTip(), QStringLiteral("Messwert-Speicherung starten"));
        QCOMPARE(w->button(Button::Statistics)->toolTip(),
                 QStringLiteral("Statistik-Berechnungen starten"));
        QCOMPARE(w->button(Button::Cancel)->toolTip(), QStringLiteral("Messung abbrechen"));
        QVERIFY(!w->button(Button::Port)->isCheckable());
        QVERIFY(w->button(Button::Log)->isCheckable());
        QVERIFY(w->button(Button::Statistics)->isCheckable());
        QVERIFY(!w->button(Button::Cancel)->isCheckable());

        const Line lines[] = {Line::Info, Line::Measure, Line::Statistics, Line::Speed};
        const int ys[] = {210, 230, 250, 280};
        for (int i = 0; i < 4; ++i) {
            QLabel* label = w->line(lines[i]);
            QCOMPARE(label->geometry(), QRect(1, ys[i], 383, i == 3 ? 25 : 20));
            QVERIFY(label->text().isEmpty());
            QCOMPARE(label->alignment(), Qt::AlignCenter);
            QCOMPARE(label->font().pointSize(), i == 3 ? 12 : 10);
            QCOMPARE(label->font().family(), QStringLiteral("Arial"));
        }
        w->showButtons();
        for (const Button b : buttons) {
            QVERIFY(w->button(b)->isVisible());
        }
    }

    void lineTextsAreWindows1252() {
        auto w = makeWindow();
        w->setLineText(Line::Info, "Ma\xDF"
                                   "stab 1:87   /   Messung mit \xDC"
                                   "berh\xF6"
                                   "hung");
        QCOMPARE(w->line(Line::Info)->text(),
                 QStringLiteral("Maßstab 1:87   /   Messung mit Überhöhung"));
        w->setLineText(Line::Info, "");
        QVERIFY(w->line(Line::Info)->text().isEmpty());
        QCOMPARE(w->line(Line::Info)->font().pointSize(), 10);
    }

    void toggleButtonsReleaseAndTooltips() {
        auto w = makeWindow();
        w->showButtons();
        PictureButton* stats = w->button(Button::Statistics);
        QTest::mouseClick(stats, Qt::LeftButton);
        QVERIFY(w->isPressed(Button::Statistics));
        QVERIFY(stats->currentPicture().cacheKey() != 0 || stats->currentPicture().isNull());
        QTest::mouseClick(stats, Qt::LeftButton);
        QVERIFY(!w->isPressed(Button::Statistics));
        QCOMPARE(m_events.clicks, (std::vector<Button>{Button::Statistics, Button::Statistics}));

        QTest::mouseClick(w->button(Button::Log), Qt::LeftButton);
        QVERIFY(w->isPressed(Button::Log));
        w->release(Button::Log);
        QVERIFY(!w->isPressed(Button::Log));
        QCOMPARE(m_events.clicks.size(), std::size_t{3}); // release produced no click

        w->setTooltip(Button::Log, "Messwert-Speicherung beenden");
        QCOMPARE(w->button(Button::Log)->toolTip(), QStringLiteral("Messwert-Speicherung beenden"));
        QVERIFY(!w->isPressed(Button::Port));
    }

    void toggleButtonsShowTheirPressedPicture() {
        TogglePictures pictures;
        auto w = makeWindow(pictures.dir.path());
        w->showButtons();
        struct Case {
            Button button;
            QColor released;
            QColor pressed;
        };
        const Case cases[] = {{Button::Log, Qt::red, Qt::blue},
                              {Button::Statistics, Qt::green, Qt::magenta}};
        for (const Case& c : cases) {
            PictureButton* b = w->button(c.button);
            QCOMPARE(shownColour(b), c.released);
            QTest::mousePress(b, Qt::LeftButton);
            QCOMPARE(shownColour(b), c.pressed); // held down
            QTest::mouseRelease(b, Qt::LeftButton);
            QVERIFY(w->isPressed(c.button));
            QCOMPARE(shownColour(b), c.pressed); // pressed in
            w->release(c.button);
            QCOMPARE(shownColour(b), c.released);
        }
    }

    void widthChangesAloneReachTheRelayoutCountdown() {
        QTemporaryDir assets;
        auto w = std::make_unique<MainWindow>(m_gate, assets.path());
        SpeedPanel panel(*w);
        IdleParts idle;
        Application app(Parts{*w, *w, panel, idle, idle, idle, idle});
        w->setEventHandler(&app);
        app.startUp();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const auto settle = [&] {
            for (int i = 0; i < Application::kCountdownIdle; ++i) {
                app.onTimer();
            }
            QCOMPARE(app.relayoutCountdown(), Application::kCountdownIdle);
        };
        settle();

        w->resize(500, 305);
        QTRY_COMPARE(app.storedWidth(), 500);
        QCOMPARE(app.relayoutCountdown(), 0);
        settle();
        QCOMPARE(w->line(Line::Info)->width(), 498); // the relayout placed the window's controls

        w->resize(500, 420);
        QTRY_COMPARE(w->height(), 420);
        QTest::qWait(50);
        QCOMPARE(app.relayoutCountdown(), Application::kCountdownIdle);

        // A minimised window may still be told of a new size; it waits for the restore.
        w->showMinimized();
        QTRY_VERIFY(w->isMinimized());
        w->resize(640, 420);
        QTest::qWait(50);
        QCOMPARE(app.relayoutCountdown(), Application::kCountdownIdle);
        QCOMPARE(app.storedWidth(), 500);
        w->setEventHandler(nullptr);
    }

    void clicksOnOtherControlsChangeNothing() {
        auto w = makeWindow();
        w->showButtons();
        QTest::mouseClick(w->logoField(), Qt::LeftButton);
        QTest::mouseClick(w->line(Line::Speed), Qt::LeftButton);
        QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(5, 300));
        QVERIFY(m_events.clicks.empty());
    }

    void tabCyclesThroughTheFourButtons() {
        auto w = makeWindow();
        w->showButtons();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->button(Button::Port)->setFocus();
        const Button order[] = {Button::Log, Button::Statistics, Button::Cancel, Button::Port};
        for (const Button b : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), w->button(b));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), w->button(Button::Cancel));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(m_events.clicks, (std::vector<Button>{Button::Cancel}));
    }

    void missingPicturesStillGiveWorkingButtons() {
        QTemporaryDir empty;
        auto w = makeWindow(empty.path());
        w->showButtons();
        QVERIFY(w->button(Button::Port)->currentPicture().isNull());
        QVERIFY(w->logoField()->pixmap().isNull());
        QTest::mouseClick(w->button(Button::Port), Qt::LeftButton);
        QCOMPARE(m_events.clicks, (std::vector<Button>{Button::Port}));
    }

    void aMissingPictureFolderIsNamedInTheWindow() {
        QTemporaryDir root;
        const QString gone = root.path() + QStringLiteral("/share/quendar/assets");
        auto w = makeWindow(gone);
        QVERIFY(w->logoField()->text().startsWith(QStringLiteral("Keine Bilder gefunden in ")));
        QVERIFY(w->logoField()->text().contains(QDir::toNativeSeparators(gone)));
        // With the pictures there the logo stands alone.
        auto shown = makeWindow(QStringLiteral(QUENDAR_ASSETS_DIR));
        QCOMPARE(shown->logoField()->text(), QString());
        QVERIFY(!shown->logoField()->pixmap().isNull());
    }

    void closeRequestLeavesTheWindowToShutdown() {
        auto w = makeWindow();
        w->close();
        QCOMPARE(m_events.closeRequests, 1);
        QVERIFY(w->isVisible());
        w->closeMainWindow();
        QVERIFY(!w->isVisible());
        QCOMPARE(m_events.closeRequests, 1);
    }

    void placeControlsMovesLogoButtonsAndLines() {
        auto w = makeWindow();
        w->resize(800, 305);
        w->placeControls();
        QCOMPARE(w->logoField()->pos(), QPoint(208, 4));
        QCOMPARE(w->button(Button::Cancel)->geometry(), QRect(440, 315, 25, 25));
        QCOMPARE(w->line(Line::Speed)->geometry(), QRect(1, 420, 798, 25));
    }

    void noTickWhileAModalDialogIsOpen() {
        auto w = makeWindow();
        QtDialogs dialogs(w.get(), m_gate);
        w->startTimer();
        QTRY_VERIFY_WITH_TIMEOUT(m_events.ticks >= 2, 5000);

        const auto expectNoTicksDuring = [&](auto&& openDialog) {
            int ticksInside = -1;
            QTimer::singleShot(450, [&] { ticksInside = m_events.ticks; });
            const int before = m_events.ticks;
            closeModalLater(600);
            openDialog();
            QCOMPARE(ticksInside, before);
            QTRY_VERIFY_WITH_TIMEOUT(m_events.ticks > before, 5000); // ticks resume afterwards
        };
        expectNoTicksDuring([&] { dialogs.messageBox("Fehler", "x"); });
        expectNoTicksDuring([&] { QCOMPARE(dialogs.inputText("t", "p", "7"), std::string()); });
        expectNoTicksDuring([&] { QCOMPARE(dialogs.saveFileName("t", "Log-Datei (*.log)"), ""); });
        expectNoTicksDuring([&] { QVERIFY(!dialogs.askYesNo("Datei ersetzen?", "x")); });
    }

    // The replace question: "Ja" and "Nein", and only "Ja" says yes; Enter, Escape and a close
    // request while it is open all mean "Nein".
    void questionAnswersYesOnlyForJa() {
        auto w = makeWindow();
        ModalGate gate;
        QtDialogs dialogs(w.get(), gate);
        struct Answer {
            bool yes = true;
            QString seen;
        };
        const auto answerWith = [&](const std::function<void(QMessageBox*)>& act) {
            Answer answer;
            QTimer actor;
            actor.setSingleShot(true);
            QObject::connect(&actor, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) {
                    return;
                }
                QStringList texts;
                for (QAbstractButton* button : box->buttons()) {
                    texts << button->text();
                }
                texts.sort();
                answer.seen =
                    box->windowTitle() + QLatin1Char('|') + texts.join(QLatin1Char(',')) +
                    QLatin1Char('|') +
                    (box->defaultButton() != nullptr ? box->defaultButton()->text() : QString());
                act(box);
            });
            actor.start(100);
            QTimer safety; // a question nobody answered must not hang the test
            safety.setSingleShot(true);
            QObject::connect(&safety, &QTimer::timeout, [] { closeModalLater(0); });
            safety.start(5000);
            answer.yes = dialogs.askYesNo("Datei ersetzen?", "Die Datei x gibt es schon.");
            return answer;
        };
        const QString look = QStringLiteral("Datei ersetzen?|Ja,Nein|Nein");

        const Answer enter =
            answerWith([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
        QVERIFY(!enter.yes);
        QCOMPARE(enter.seen, look);
        const Answer escape =
            answerWith([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        QVERIFY(!escape.yes);
        const Answer ja = answerWith([](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("Ja")) {
                    button->click();
                }
            }
        });
        QVERIFY(ja.yes);
        QCOMPARE(ja.seen, look);
        const Answer closed = answerWith([&](QMessageBox*) {
            gate.requestClose();
            rejectOpenDialogs();
        });
        QVERIFY(!closed.yes);
        QCOMPARE(closed.seen, look);
        QVERIFY(!dialogs.askYesNo("Datei ersetzen?", "x")); // and none is shown any more
    }

    void inputDialogListPutsThePickedValueIntoTheFieldAndPreviewsIt() {
        auto w = makeWindow();
        QtDialogs dialogs(w.get(), m_gate);
        InputHelp help;
        help.heading = "Gefundene Schnittstellen:";
        help.choices = {
            {"1", "COM1  /dev/ttyS0"}, {"7", "COM7  /dev/ttyUSB0"}, {"12", "COM12 /dev/pts/3"}};
        help.preview = [](std::string_view typed) {
            return "\xD6"
                   "ffnet " +
                   std::string(typed);
        };
        QStringList seen;
        QTimer::singleShot(100, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            auto* list = dialog->findChild<QListWidget*>();
            auto* edit = dialog->findChild<QLineEdit*>();
            auto* preview = dialog->findChild<QLabel*>(QStringLiteral("preview"));
            QVERIFY(list != nullptr && edit != nullptr && preview != nullptr);
            QCOMPARE(list->count(), 3);
            seen << edit->text() << preview->text();
            // A click on a row puts its number into the field.
            const QRect row = list->visualItemRect(list->item(2));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
            seen << edit->text() << preview->text();
            // Up in the field moves through the list; Enter takes what the field holds.
            QTest::keyClick(edit, Qt::Key_Up);
            seen << edit->text();
            QTest::keyClick(edit, Qt::Key_Return);
        });
        closeModalLater(3000); // should the keys not reach it
        QCOMPARE(dialogs.inputText("t", "p", "3", help), std::string("7"));
        QCOMPARE(seen, (QStringList{"3", QStringLiteral("Öffnet 3"), "12",
                                    QStringLiteral("Öffnet 12"), "7"}));
    }

    void qtsOwnButtonsSpeakGermanWhateverTheSystemLanguage() {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(installGermanQtTexts(*QCoreApplication::instance()));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                             QDialogButtonBox::Save);
        // Whether a letter is marked as a shortcut depends on the platform's theme.
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove('&'),
                 QStringLiteral("Abbrechen"));
        QCOMPARE(box.button(QDialogButtonBox::Save)->text().remove('&'),
                 QStringLiteral("Speichern"));
        QLocale::setDefault(saved);
    }

    void afterACloseRequestNoTickRunsAndNoDialogWaits() {
        ModalGate gate;
        RecordingEvents events;
        MainWindow w(gate, QStringLiteral("assets"));
        w.setEventHandler(&events);
        w.openMainWindow();
        QtDialogs dialogs(&w, gate);
        w.startTimer();
        QTRY_VERIFY_WITH_TIMEOUT(events.ticks >= 1, 5000);
        QVERIFY(!dialogs.closeRequested());

        gate.requestClose();
        QVERIFY(dialogs.closeRequested());
        bool modalSeen = false;
        QTimer::singleShot(50, [&] { modalSeen = QApplication::activeModalWidget() != nullptr; });
        closeModalLater(100); // should one come up after all
        const int before = events.ticks;
        dialogs.messageBox("Fehler", "x");
        QCOMPARE(dialogs.inputText("t", "p", "7"), std::string());
        QCOMPARE(dialogs.saveFileName("t", "Log-Datei (*.log)"), std::string());
        QVERIFY(!dialogs.askYesNo("t", "x"));
        QTest::qWait(350);
        QVERIFY(!modalSeen);
        QCOMPARE(events.ticks, before);
    }

    void lateTicksMergeInsteadOfPilingUp() {
        auto w = makeWindow();
        w->startTimer();
        QTRY_VERIFY_WITH_TIMEOUT(m_events.ticks >= 1, 5000);
        QThread::msleep(1000); // the loop is busy for ten periods
        const int before = m_events.ticks;
        QTest::qWait(50);
        QVERIFY2(m_events.ticks - before <= 1, "a busy second must not replay ten ticks");
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
