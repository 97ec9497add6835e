// What the window's pictures look like and what it tells assistive technology: the shipped
// button pictures leave the themed frame visible, so held down differs from idle; high-density
// screens get the twice-size pictures at the same logical size; and every button carries a name
// and, for the toggle buttons, a checked state. Run also with QT_SCALE_FACTOR=2.

#include "display/main_window.h"
#include "display/modal_gate.h"
#include "display/picture_button.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quendar;

namespace {

const QString kShippedAssets = QStringLiteral(QUENDAR_ASSETS_DIR);

struct Window {
    ModalGate gate;
    std::unique_ptr<MainWindow> window;
    explicit Window(const QString& assets) {
        window = std::make_unique<MainWindow>(gate, assets);
        window->openMainWindow();
        window->buildControls();
        window->showButtons();
    }
    PictureButton* button(Button b) const { return window->button(b); }
};

QImage grabbed(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

private slots:
    // The themed face shows around the push buttons' pictures: holding one down changes what is
    // on screen. Opaque pictures the size of the button hid the face entirely.
    void pushButtonsLookDifferentWhenHeldDown_data() {
        QTest::addColumn<Button>("which");
        QTest::newRow("port") << Button::Port;
        QTest::newRow("cancel") << Button::Cancel;
    }
    void pushButtonsLookDifferentWhenHeldDown() {
        QFETCH(Button, which);
        Window w(kShippedAssets);
        PictureButton* b = w.button(which);
        QVERIFY(!b->currentPicture().isNull());
        const QSize picture = b->currentPicture().deviceIndependentSize().toSize();
        QVERIFY2(picture.width() < b->width() && picture.height() < b->height(),
                 "the picture must leave room for the button's frame");
        QVERIFY(b->currentPicture().toImage().hasAlphaChannel());

        const QImage idle = grabbed(b);
        QTest::mousePress(b, Qt::LeftButton);
        QVERIFY(b->isDown());
        const QImage held = grabbed(b);
        QTest::mouseRelease(b, Qt::LeftButton);
        QVERIFY(idle != held);
        QCOMPARE(grabbed(b), idle);
    }

    // The toggle buttons keep a pressed picture of their own, shown while held down and while in.
    void toggleButtonsShowTheirPressedPicture() {
        Window w(kShippedAssets);
        PictureButton* b = w.button(Button::Statistics);
        const qint64 released = b->currentPicture().cacheKey();
        QTest::mousePress(b, Qt::LeftButton);
        const qint64 held = b->currentPicture().cacheKey();
        QTest::mouseRelease(b, Qt::LeftButton);
        QVERIFY(b->isChecked());
        QVERIFY(held != released);
        QCOMPARE(b->currentPicture().cacheKey(), held);
        QCOMPARE(b->currentPicture().deviceIndependentSize().toSize(), QSize(25, 25));
    }

    // On a screen with ratio 2 the window takes the "@2x" pictures, at the logical size of the
    // plain ones, so nothing moves; a missing "@2x" picture falls back to the plain one.
    void picturesFollowTheScreensRatio() {
        QTemporaryDir dir;
        for (const char* name : {"logo.bmp", "bearbeiten.bmp", "bearbeiten@2x.bmp", "abbrechen.bmp",
                                 "Berechnen_p.bmp", "Berechnen_p@2x.bmp", "Berechnen_a.bmp"}) {
            QVERIFY(QFile::copy(kShippedAssets + QLatin1Char('/') + QLatin1String(name),
                                dir.filePath(QLatin1String(name))));
        }
        // logo@2x, abbrechen@2x and Berechnen_a@2x are missing.
        Window w(dir.path());
        const qreal dpr = w.window->devicePixelRatioF();
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
            QCOMPARE(dpr, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        }
        const qreal sharp = dpr > 1.0 ? 2.0 : 1.0;
        const struct {
            const QPixmap picture;
            qreal ratio;
            QSize logical;
        } cases[] = {
            {w.button(Button::Port)->currentPicture(), sharp, QSize(20, 20)},
            {w.button(Button::Statistics)->currentPicture(), sharp, QSize(20, 20)},
            {w.button(Button::Cancel)->currentPicture(), 1.0, QSize(20, 20)},
            {w.window->logoField()->pixmap(), 1.0, QSize(383, 32)},
        };
        for (const auto& c : cases) {
            QCOMPARE(c.picture.devicePixelRatio(), c.ratio);
            QCOMPARE(c.picture.deviceIndependentSize().toSize(), c.logical);
        }
        QCOMPARE(w.window->logoField()->size(), QSize(383, 32));
    }

    void shippedLogoIsSharpAtTheSameSize() {
        Window w(kShippedAssets);
        const QPixmap logo = w.window->logoField()->pixmap();
        QCOMPARE(logo.deviceIndependentSize().toSize(), QSize(383, 32));
        QCOMPARE(logo.devicePixelRatio(), w.window->devicePixelRatioF() > 1.0 ? 2.0 : 1.0);
        QCOMPARE(w.window->logoField()->size(), QSize(383, 32));
    }

    // Screen readers hear each button's action, and the toggle buttons as checkable with state.
    void buttonsHaveAccessibleNamesAndStates() {
        QTemporaryDir empty; // the names must not depend on the pictures
        Window w(empty.path());
        const struct {
            Button which;
            const char* name;
            bool checkable;
        } cases[] = {
            {Button::Port, "Schnittstelle einstellen", false},
            {Button::Log, "Messwert-Speicherung starten", true},
            {Button::Statistics, "Statistik-Berechnungen starten", true},
            {Button::Cancel, "Messung abbrechen", false},
        };
        for (const auto& c : cases) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.button(c.which));
            QVERIFY(a != nullptr);
            QCOMPARE(a->text(QAccessible::Name), QString::fromUtf8(c.name));
            QCOMPARE(a->role(), QAccessible::Button);
            QCOMPARE(bool(a->state().checkable), c.checkable);
            QVERIFY(!a->state().checked);
        }

        // The name follows the tooltip; the state follows the button, also when released
        // without a click.
        QTest::mouseClick(w.button(Button::Statistics), Qt::LeftButton);
        w.window->setTooltip(Button::Statistics, "Statistik-Berechnungen beenden");
        QAccessibleInterface* stats =
            QAccessible::queryAccessibleInterface(w.button(Button::Statistics));
        QVERIFY(stats->state().checked);
        QCOMPARE(stats->text(QAccessible::Name), QStringLiteral("Statistik-Berechnungen beenden"));
        QTest::mouseClick(w.button(Button::Log), Qt::LeftButton);
        w.window->release(Button::Log);
        QVERIFY(!QAccessible::queryAccessibleInterface(w.button(Button::Log))->state().checked);

        // A screen reader can also press a button itself.
        QAccessibleInterface* cancel =
            QAccessible::queryAccessibleInterface(w.button(Button::Cancel));
        QAccessibleActionInterface* actions = cancel->actionInterface();
        QVERIFY(actions != nullptr);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        int clicks = 0;
        connect(w.button(Button::Cancel), &QAbstractButton::clicked, [&clicks] { ++clicks; });
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicks, 1);
    }
};

QTEST_MAIN(WindowLookTest)
#include "window_look_test.moc"
