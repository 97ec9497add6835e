// The speed panel's widgets: placeholder fields, positions and picture sizes after a relayout
// (also on a high-density screen when run with QT_SCALE_FACTOR), the unit field's ready picture,
// relayout leaving the panel state alone, and missing or broken digit files.

#include "display/image_loader.h"
#include "display/main_window.h"
#include "display/modal_gate.h"
#include "display/panel_area.h"
#include "display/speed_panel.h"
#include "jpeg_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace quendar;

namespace {

// Gives each number its own hue, 37 degrees per number, so a scaled picture's colour shows which
// file it came from; for example, 10 gives hue 370 % 360 = 10.
QColor colourOf(int number) {
    return QColor::fromHsv((number * 37) % 360, 200, 220);
}

// A fresh assets folder with all fourteen panel pictures and the placeholder.
struct Assets {
    // The folder and its files are removed together with the Assets object.
    QTemporaryDir dir;
    Assets() {
        // Writes every listed picture; tests then delete, truncate or rewrite single files.
        for (const PanelPicture& p : kPanelPictures) {
            write(p.number);
        }
        // The 16 by 24 placeholder, whose size the fields take at creation.
        fixture::writeFile(path("space.jpg"), fixture::solidJpeg(16, 24, Qt::gray));
    }
    QString path(std::string_view file) const {
        return dir.filePath(QString::fromLatin1(file.data(), static_cast<qsizetype>(file.size())));
    }
    QString path(int number) const {
        // Only numbers with a picture may be passed, because pictureSlot is negative for the rest.
        return path(kPanelPictures[static_cast<std::size_t>(pictureSlot(number))].file);
    }
    void write(int number) const {
        // Unit pictures are 45 wide and digit pictures 50, both 66 high, each in its number's
        // colour.
        const bool unit = number == kUnitImage || number == kUnitReadyImage;
        fixture::writeFile(path(number), fixture::solidJpeg(unit ? 45 : 50, 66, colourOf(number)));
    }
};

struct Panel {
    // Declared before window and panel, so it is destroyed after both.
    ModalGate gate;
    std::unique_ptr<MainWindow> window;
    // Declared after the window, so the panel is destroyed before the window it was built on.
    std::unique_ptr<SpeedPanel> panel;
    explicit Panel(const Assets& assets, int width = 385) {
        // The window is sized before the panel and its fields are made, and the window's own
        // controls are built last.
        window = std::make_unique<MainWindow>(gate, assets.dir.path());
        window->resize(width, 400);
        panel = std::make_unique<SpeedPanel>(*window);
        panel->createFields();
        window->buildControls();
    }
    // The spine's relayout: the panel, then the window's other controls.
    void resizeAndRelayout(int width) {
        // The window gets its new size first, so the relayout works from the new width.
        window->resize(width, 400);
        panel->relayout();
        window->placeControls();
    }
};

// Largest of the three per-channel mean absolute differences, in 0..255.
double meanAbsoluteDifference(const QImage& a, const QImage& b) {
    // Both images are converted to 32-bit RGB so that each scanline can be read as QRgb values.
    // The loops walk a's size, so b must be at least as large.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sums[3] = {0, 0, 0};
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sums[0] += std::abs(qRed(p[col]) - qRed(q[col]));
            sums[1] += std::abs(qGreen(p[col]) - qGreen(q[col]));
            sums[2] += std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    // Each channel's sum is divided by the pixel count, and the worst channel's mean is returned.
    const double pixels = double(x.width()) * x.height();
    return std::max({sums[0], sums[1], sums[2]}) / pixels;
}

bool shows(const QLabel* field, const SpeedPanel& panel, int number) {
    // Compares cache keys, so the field must hold this very pixmap, not merely one with equal
    // pixels. A missing picture never counts as shown.
    const QPixmap expected = panel.picture(number);
    return !expected.isNull() && field->pixmap().cacheKey() == expected.cacheKey();
}

} // namespace

class SpeedPanelTest : public QObject {
    Q_OBJECT

private slots:
    void fieldsStartWithPlaceholder_data() {
        QTest::addColumn<bool>("withPlaceholder");
        QTest::addColumn<QSize>("size");
        // With the placeholder each field takes its 16 by 24 size. Without it, fields keep the 20
        // by 20 creation frame and show no pixmap.
        QTest::newRow("placeholder") << true << QSize(16, 24);
        QTest::newRow("missing") << false << QSize(20, 20);
    }
    void fieldsStartWithPlaceholder() {
        QFETCH(bool, withPlaceholder);
        QFETCH(QSize, size);
        Assets assets;
        if (!withPlaceholder) {
            QFile::remove(assets.path("space.jpg"));
        }
        Panel p(assets);
        for (int i = 0; i < 4; ++i) {
            QLabel* field = i < 3 ? p.panel->digitField(i) : p.panel->unitField();
            // Fields sit at x = 0, 20, 40 and 60 on y = 40, as creationLayout gives.
            QCOMPARE(field->geometry(), QRect(QPoint(i * 20, 40), size));
            QCOMPARE(field->pixmap().isNull(), !withPlaceholder);
        }
    }

    void relayoutPlacesFieldsAndScalesPictures_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("fieldX");
        QTest::addColumn<QSize>("digitSize");
        QTest::addColumn<QSize>("unitSize");
        // The expected frames match computeLayout at both widths.
        QTest::newRow("385") << 385 << QList<int>{1, 99, 197, 295} << QSize(98, 129)
                             << QSize(88, 129);
        QTest::newRow("800") << 800 << QList<int>{1, 206, 411, 616} << QSize(205, 269)
                             << QSize(184, 269);
    }
    void relayoutPlacesFieldsAndScalesPictures() {
        QFETCH(int, width);
        QFETCH(QList<int>, fieldX);
        QFETCH(QSize, digitSize);
        QFETCH(QSize, unitSize);
        Assets assets;
        Panel p(assets, 385);
        // With QT_SCALE_FACTOR set, the check below makes sure the scale really reached the
        // window.
        const qreal dpr = p.window->devicePixelRatioF();
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
            QCOMPARE(dpr, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        }
        p.resizeAndRelayout(width);

        // Before the next tick the digit fields keep the placeholder in their new frames, and
        // the unit field already shows the plain unit.
        QVERIFY(shows(p.panel->unitField(), *p.panel, kUnitImage));
        QCOMPARE(p.panel->digitField(0)->pixmap().size(), QSize(16, 24));
        // The tick shows the pending dashes, now scaled to the new frames.
        p.panel->tick();

        for (int i = 0; i < 4; ++i) {
            QLabel* field = i < 3 ? p.panel->digitField(i) : p.panel->unitField();
            const QSize size = i < 3 ? digitSize : unitSize;
            QCOMPARE(field->geometry(), QRect(QPoint(fieldX[i], 40), size));
            const QPixmap pixmap = field->pixmap();
            // Pictures are scaled to device pixels: at a ratio of 1.5 a 98 by 129 field holds 147
            // by 194, since 193.5 rounds to 194.
            QCOMPARE(pixmap.size(), QSize(static_cast<int>(std::lround(size.width() * dpr)),
                                          static_cast<int>(std::lround(size.height() * dpr))));
            QCOMPARE(pixmap.devicePixelRatio(), dpr);
        }
        // A fresh panel shows dashes, so the middle field holds the dash picture.
        QVERIFY(shows(p.panel->digitField(1), *p.panel, kDashImage));
        // Smooth scaling of a solid picture keeps its colour.
        const QColor centre = p.panel->picture(kDashImage).toImage().pixelColor(40, 60);
        const QColor expected = colourOf(kDashImage);
        QVERIFY(std::abs(centre.red() - expected.red()) <= 6);
        QVERIFY(std::abs(centre.blue() - expected.blue()) <= 6);
        // The other controls follow the same layout.
        QCOMPARE(p.window->line(Line::Info)->geometry().y(), digitSize.height() + 81);
    }

    // A relayout decodes only as many pixels as a field needs; what it shows must still be what a
    // full-size decode scaled down (or up) gives, on the shipped pictures with their fine edges.
    void reducedDecodeMatchesFullDecode_data() {
        QTest::addColumn<int>("width");
        // Covers widths from very narrow to very wide.
        for (const int width : {120, 385, 800, 1920, 3840}) {
            QTest::newRow(qPrintable(QString::number(width))) << width;
        }
    }
    void reducedDecodeMatchesFullDecode() {
        QFETCH(int, width);
        // Uses the shipped pictures from the build's assets folder, not fixtures.
        const QString assets = QStringLiteral(QUENDAR_ASSETS_DIR);
        ModalGate gate;
        MainWindow window(gate, assets);
        window.resize(width, 400);
        SpeedPanel panel(window);
        panel.createFields();
        // No window controls are built here; the panel's own relayout alone fills the picture
        // slots.
        panel.relayout();
        for (const PanelPicture& p : kPanelPictures) {
            const QImage slot = panel.picture(p.number).toImage();
            QVERIFY2(!slot.isNull(), p.file.data());
            const QImage full =
                loadImage(assets + QLatin1Char('/') +
                          QLatin1String(p.file.data(), static_cast<qsizetype>(p.file.size())));
            QVERIFY(!full.isNull());
            // The reference is the full decode, smoothly scaled to exactly the slot's size with
            // the aspect ratio ignored.
            const QImage reference =
                full.scaled(slot.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const double difference = meanAbsoluteDifference(slot, reference);
            // Allows a worst-channel mean difference below 2 of 255. On failure it names the file,
            // the size and the difference.
            QVERIFY2(difference < 2.0, qPrintable(QStringLiteral("%1 at %2x%3: %4")
                                                      .arg(QLatin1String(p.file.data()))
                                                      .arg(slot.width())
                                                      .arg(slot.height())
                                                      .arg(difference)));
        }
    }

    // Screen readers find the panel as one text that follows what the fields show: the four
    // pictures are not things of their own.
    void screenReadersHearThePanelAsOneText() {
        Assets assets;
        Panel p(assets);
        // Shown, so that mapToGlobal and the accessible rectangle refer to a placed window.
        p.window->show();
        p.panel->relayout();
        p.panel->tick();
        QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(p.panel->area());
        QVERIFY(panel != nullptr);
        QCOMPARE(panel->role(), QAccessible::StaticText);
        // After the first tick a fresh panel reads as three dashes.
        QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("---"));
        QCOMPARE(panel->childCount(), 0);

        // The window lists the panel once and none of its fields.
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(p.window.get());
        int panels = 0;
        // Walks the window's accessible children: the area must appear once, and neither the first
        // digit field nor the unit field may appear at all.
        for (int i = 0; i < window->childCount(); ++i) {
            QObject* object = window->child(i)->object();
            panels += object == p.panel->area() ? 1 : 0;
            QVERIFY(object != p.panel->digitField(0) && object != p.panel->unitField());
        }
        QCOMPARE(panels, 1);
        // At width 385 the fields span x = 1 to 383, 382 wide, and y = 40 to 169, the panel's 129
        // rows.
        const QRect fields(p.window->mapToGlobal(QPoint(1, 40)), QSize(382, 129));
        QCOMPARE(panel->rect(), fields);

        p.panel->showDigitImages(11, 15, 16);
        QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("---")); // shown at the tick
        p.panel->tick();
        QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("156 km/h"));
        p.panel->setReady(true); // the unit field changes at once
        QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("156 km/h, bereit"));
        // Once the light runs, the reading changes to the measurement text, still followed by the
        // ready note.
        p.panel->startRunningLight(RunDirection::LeftToRight);
        p.panel->tick();
        QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Messung läuft, bereit"));
    }

    // The holder of the fields covers the window but takes no clicks away from it.
    void panelLetsClicksThrough() {
        Assets assets;
        Panel p(assets);
        p.window->show();
        p.panel->relayout();
        QVERIFY(p.panel->area()->testAttribute(Qt::WA_TransparentForMouseEvents));
        p.resizeAndRelayout(800);
        // At width 800 the area still spans the whole window.
        QCOMPARE(p.panel->area()->geometry(), QRect(QPoint(0, 0), p.window->size()));
        // At width 800, (100, 100) lies over the first digit field, yet no child is found there.
        QCOMPARE(p.window->childAt(QPoint(100, 100)), nullptr);
    }

    void tooNarrowLeavesSlotsEmpty() {
        Assets assets;
        Panel p(assets);
        // A width of 3 leaves no room for any picture.
        p.resizeAndRelayout(3);
        p.panel->tick();
        // Every slot stays null, and after the tick the fields hold no pixmap.
        for (const PanelPicture& picture : kPanelPictures) {
            QVERIFY(p.panel->picture(picture.number).isNull());
        }
        QVERIFY(p.panel->digitField(0)->pixmap().isNull());
        QVERIFY(p.panel->unitField()->pixmap().isNull());
    }

    void readyFollowsAtOnceAndSurvivesRelayout() {
        Assets assets;
        Panel p(assets);
        p.panel->relayout();
        p.panel->setReady(true);
        // setReady swaps the unit picture without waiting for a tick.
        QVERIFY(shows(p.panel->unitField(), *p.panel, kUnitReadyImage));
        p.resizeAndRelayout(800);
        // The relayout rescales the pictures, yet the unit field keeps the ready picture at its
        // new 184 by 269 size.
        QVERIFY(shows(p.panel->unitField(), *p.panel, kUnitReadyImage));
        QCOMPARE(p.panel->unitField()->size(), QSize(184, 269));
        p.panel->setReady(false);
        QVERIFY(shows(p.panel->unitField(), *p.panel, kUnitImage));
    }

    void relayoutChangesNoPanelState() {
        Assets assets;
        Panel p(assets);
        p.panel->relayout();
        p.panel->setReady(true);
        p.panel->startRunningLight(RunDirection::RightToLeft);
        p.panel->tick();
        // Ready flag, direction, counter and images are all set before the relayout at 640 and
        // compared after it.
        p.panel->showDigitImages(12, 31, 25);
        const auto images = p.panel->digitFieldImages();
        const int counter = p.panel->stepCounter();
        p.resizeAndRelayout(640);
        QCOMPARE(p.panel->digitFieldImages(), images);
        QCOMPARE(p.panel->stepCounter(), counter);
        QCOMPARE(p.panel->runDirection(), RunDirection::RightToLeft);
        QVERIFY(p.panel->isReady());
    }

    void fieldsShowTheirSlotsOrNothing_data() {
        QTest::addColumn<QString>("damage"); // "", "delete" or "truncate" 17.jpg
        QTest::addColumn<QList<int>>("images");
        QTest::addColumn<QList<bool>>("shown");
        // Only fields that hold 17 lose their picture. 25 has no picture at all, so its field is
        // empty even without damage.
        QTest::newRow("17 deleted")
            << "delete" << QList<int>{17, 12, 17} << QList<bool>{false, true, false};
        QTest::newRow("17 truncated")
            << "truncate" << QList<int>{12, 17, 17} << QList<bool>{true, false, false};
        QTest::newRow("no picture for 25")
            << "" << QList<int>{25, 19, 10} << QList<bool>{false, true, true};
    }
    void fieldsShowTheirSlotsOrNothing() {
        QFETCH(QString, damage);
        QFETCH(QList<int>, images);
        QFETCH(QList<bool>, shown);
        Assets assets;
        Panel p(assets);
        p.panel->relayout();
        p.panel->showDigitImages(images[0], images[1], images[2]);
        // This first tick shows pictures from the undamaged files, before the damage below.
        p.panel->tick();
        if (damage == QLatin1String("delete")) {
            QVERIFY(QFile::remove(assets.path(17)));
        } else if (damage == QLatin1String("truncate")) {
            QFile file(assets.path(17));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(file.size() / 2));
        }
        // The relayout at 500 reads the pictures from disk again, so the damaged 17 leaves its
        // slot empty.
        p.resizeAndRelayout(500);
        p.panel->tick();
        const QSize digitSize(p.panel->layout().digitWidth, p.panel->layout().panelHeight);
        for (int i = 0; i < 3; ++i) {
            QLabel* field = p.panel->digitField(i);
            // An empty field still takes its full frame from the layout.
            QCOMPARE(field->size(), digitSize);
            if (shown[i]) {
                QVERIFY(shows(field, *p.panel, images[i]));
            } else {
                QVERIFY(field->pixmap().isNull());
            }
        }
        // The next relayout tries the file again.
        assets.write(17);
        // Same width as before, yet this relayout reads the rewritten file again; afterwards only
        // the field with 25 stays empty.
        p.panel->relayout();
        p.panel->tick();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(p.panel->digitField(i)->pixmap().isNull(), images[i] == 25);
        }
    }
};

QTEST_MAIN(SpeedPanelTest)
#include "speed_panel_test.moc"
