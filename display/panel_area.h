#pragma once
// The widget the speed panel's four fields live in. It lies over the whole window at (0, 0), so
// the fields keep window coordinates; it lets every mouse event through to what lies below, and
// stands for the whole panel towards assistive technology with one text.

#include <QString>
#include <QWidget>

namespace quendar {

/// Transparent holder of the panel fields, as large as the window it belongs to.
class PanelArea final : public QWidget {
    Q_OBJECT
public:
    /// A child of `window` that follows its size from now on.
    explicit PanelArea(QWidget& window);

    /// Sets what a screen reader hears for the panel; an unchanged text announces nothing.
    void setReading(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quendar
