#include "display/main_window.h"

#include "platform/paths.h"

#include "display/accessibility.h"
#include "display/image_loader.h"
#include "display/picture_button.h"
#include "display/qt_text.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QResizeEvent>
#include <QTimerEvent>

namespace quendar {
namespace {

constexpr int kTimerPeriodMs = 100;

void placeAt(QWidget* widget, const Rect& r) {
    widget->setGeometry(r.x, r.y, r.width, r.height);
}

} // namespace

MainWindow::MainWindow(const ModalGate& gate, QString assetsDir)
    : QWidget(nullptr, Qt::Window), m_gate(gate), m_assetsDir(std::move(assetsDir)),
      m_lineFont(QStringLiteral("Arial"), 10), m_speedFont(QStringLiteral("Arial"), 12) {
    installAccessibility();
    setWindowTitle(QStringLiteral("Quendar 1.10"));
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    const QImage icon = loadImage(m_assetsDir + QStringLiteral("/quendar.bmp"));
    if (!icon.isNull()) {
        setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::openMainWindow() {
    resize(kInitialWidth, kInitialHeight);
    move(100, 100);
    setMinimumSize(kMinWidth, kMinHeight);
    show();
}

int MainWindow::innerWidth() const {
    return width();
}

void MainWindow::startTimer() {
    m_timer.start(kTimerPeriodMs, Qt::CoarseTimer, this);
}

PictureButton* MainWindow::makeButton(Button which, const char* picture, const char* pressedPicture,
                                      bool toggle, const Rect& place, std::string_view tooltip) {
    const auto load = [this](const char* name) {
        if (name == nullptr) {
            return QPixmap();
        }
        return QPixmap::fromImage(loadImageForRatio(
            m_assetsDir + QLatin1Char('/') + QLatin1String(name), devicePixelRatioF()));
    };
    auto* button = new PictureButton(this, load(picture), load(pressedPicture), toggle);
    placeAt(button, place);
    button->hide();
    m_buttons[static_cast<std::size_t>(which)] = button;
    setTooltip(which, tooltip);
    connect(button, &QAbstractButton::clicked, this, [this, which] {
        if (m_events != nullptr) {
            m_events->onButtonClicked(which);
        }
    });
    return button;
}

QLabel* MainWindow::makeLine(const Rect& place, const QFont& font) {
    auto* label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    placeAt(label, place);
    label->show();
    return label;
}

void MainWindow::buildControls() {
    const Layout created = creationLayout();
    m_logoField = new QLabel(this);
    placeAt(m_logoField, created.logo);
    const QImage logo =
        loadImageForRatio(m_assetsDir + QStringLiteral("/logo.bmp"), devicePixelRatioF());
    if (!logo.isNull()) {
        m_logoField->setPixmap(QPixmap::fromImage(logo));
        m_logoField->resize(logo.deviceIndependentSize().toSize());
    } else if (!hasPictures(m_assetsDir.toStdString())) {
        // Without any picture the window is a grey box with four blank buttons; the reason must
        // show there, not only on a terminal nobody looks at.
        const QString folder = QDir::toNativeSeparators(m_assetsDir);
        const QString text =
            QStringLiteral("Keine Bilder gefunden in %1 \u2013 die Anzeige bleibt leer.")
                .arg(folder);
        m_logoField->setTextFormat(Qt::PlainText);
        m_logoField->setWordWrap(true);
        m_logoField->setAlignment(Qt::AlignCenter);
        m_logoField->setText(text);
        m_logoField->setToolTip(text);
    }
    m_logoField->show();

    const auto place = [&created](Button b) {
        return created.buttons[static_cast<std::size_t>(b)];
    };
    makeButton(Button::Port, "bearbeiten.bmp", nullptr, false, place(Button::Port),
               "Schnittstelle einstellen");
    makeButton(Button::Log, "Datei_speichern.bmp", "Datei_speichern_unter.bmp", true,
               place(Button::Log), "Messwert-Speicherung starten");
    makeButton(Button::Statistics, "Berechnen_p.bmp", "Berechnen_a.bmp", true,
               place(Button::Statistics), "Statistik-Berechnungen starten");
    makeButton(Button::Cancel, "abbrechen.bmp", nullptr, false, place(Button::Cancel),
               "Messung abbrechen");
    for (std::size_t i = 0; i + 1 < m_buttons.size(); ++i) {
        setTabOrder(m_buttons[i], m_buttons[i + 1]);
    }

    for (const Line which : {Line::Info, Line::Measure, Line::Statistics, Line::Speed}) {
        const auto i = static_cast<std::size_t>(which);
        m_lines[i] = makeLine(created.lines[i], which == Line::Speed ? m_speedFont : m_lineFont);
    }
}

void MainWindow::showButtons() {
    for (PictureButton* button : m_buttons) {
        button->show();
    }
}

void MainWindow::closeMainWindow() {
    m_timer.stop();
    m_closing = true;
    close();
}

void MainWindow::setLineText(Line which, std::string_view text) {
    if (QLabel* label = line(which)) {
        label->setText(qStringFromCp1252(text));
    }
}

bool MainWindow::isPressed(Button which) const {
    const PictureButton* b = button(which);
    return b != nullptr && b->isCheckable() && b->isChecked();
}

void MainWindow::release(Button which) {
    PictureButton* b = button(which);
    if (b == nullptr || !b->isCheckable()) {
        return;
    }
    // setChecked emits toggled() but not clicked(), so no handler runs again.
    b->setChecked(false);
}

void MainWindow::setTooltip(Button which, std::string_view text) {
    if (PictureButton* b = button(which)) {
        const QString action = qStringFromCp1252(text);
        b->setToolTip(action);
        // A picture has no text to read out: screen readers name the button by what it does.
        b->setAccessibleName(action);
    }
}

PictureButton* MainWindow::button(Button which) const {
    return m_buttons[static_cast<std::size_t>(which)];
}

QLabel* MainWindow::line(Line which) const {
    return m_lines[static_cast<std::size_t>(which)];
}

Layout MainWindow::layout() const {
    return computeLayout(innerWidth());
}

void MainWindow::placeControls() {
    const Layout now = layout();
    if (m_logoField != nullptr) {
        // The logo keeps the size of its picture; only its place follows the width.
        m_logoField->move(now.logo.x, now.logo.y);
    }
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i] != nullptr) {
            placeAt(m_buttons[i], now.buttons[i]);
        }
    }
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i] != nullptr) {
            placeAt(m_lines[i], now.lines[i]);
        }
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_events != nullptr && !isMinimized()) {
        m_events->onSizeChanged();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closing || m_events == nullptr) {
        event->accept();
        return;
    }
    // The window stays open until shutdown closes it through closeMainWindow. Qt ignores a close()
    // made from inside this handler, so a shutdown that ran here closes the window by accepting.
    m_events->onCloseRequested();
    if (m_closing) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // After a close request the close road is next; no protocol step may run before it.
    if (m_gate.isOpen() || m_gate.closeRequested() || m_events == nullptr) {
        return;
    }
    m_events->onTimer();
}

} // namespace quendar
