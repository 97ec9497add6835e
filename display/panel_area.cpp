#include "display/panel_area.h"

#include <QEvent>

namespace quendar {

PanelArea::PanelArea(QWidget& window) : QWidget(&window) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, window.width(), window.height());
    window.installEventFilter(this);
}

void PanelArea::setReading(const QString& text) {
    // Every setAccessibleName is announced as a change; the panel refreshes on every tick.
    if (accessibleName() != text) {
        setAccessibleName(text);
    }
}

bool PanelArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        resize(parentWidget()->size());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quendar
