#include "display/accessibility.h"

#include "display/panel_area.h"
#include "display/picture_button.h"

#include <QAccessibleWidget>

namespace quendar {
namespace {

class PictureButtonAccessible final : public QAccessibleWidget {
public:
    explicit PictureButtonAccessible(PictureButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* b = static_cast<const PictureButton*>(widget());
        s.pressed = b->isDown();
        s.checkable = b->isCheckable();
        s.checked = b->isChecked();
        return s;
    }

    QStringList actionNames() const override {
        const auto* b = static_cast<const PictureButton*>(widget());
        return QStringList{b->isCheckable() ? toggleAction() : pressAction()} +
               QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) {
            static_cast<PictureButton*>(widget())->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// One text; the fields inside are parts of it, not things of their own to visit.
class PanelAccessible final : public QAccessibleWidget {
public:
    explicit PanelAccessible(PanelArea* area) : QAccessibleWidget(area, QAccessible::StaticText) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // The fields' extent, not the whole window the holder covers.
    QRect rect() const override {
        const QWidget* area = widget();
        const QRect fields = area->childrenRect();
        return QRect(area->mapToGlobal(fields.topLeft()), fields.size());
    }

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? widget()->accessibleName() : QString();
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("quendar::PictureButton")) {
        return new PictureButtonAccessible(static_cast<PictureButton*>(object));
    }
    if (className == QLatin1String("quendar::PanelArea")) {
        return new PanelAccessible(static_cast<PanelArea*>(object));
    }
    return nullptr;
}

} // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace quendar
