#pragma once
// The window's speed matching: the target, the method and family, CV 29, the values to be
// written beside the values before with the user's "Schreiben", each round with its curves and
// the distance left, putting the values back, and the values as a text list.

#include "profile/qt_match.h"
#include "profiling/loco_library.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QChart;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QValueAxis;

namespace quendar::profile {

struct FormRun;

/// The matching part of the window. Texts are German.
class MatchPanel final : public QWidget {
    Q_OBJECT
public:
    /// `readForm` gives the run the window's form asks for (none: the form said why);
    /// `status` shows a line in the window's status bar. `library` may be null and must outlive
    /// the panel.
    MatchPanel(profiling::LocoLibrary* library, std::function<std::optional<FormRun>()> readForm,
               std::function<void(const QString&)> status, QWidget* parent = nullptr);
    ~MatchPanel() override;

    /// Starts a matching with the form's run and the panel's choices; false (reason in the
    /// status line) when it cannot.
    bool startMatching();
    /// Writes the values shown (the user's "Schreiben").
    void writeProposed();
    /// Stops the matching; the stop is on the wire when this returns.
    void stopMatching();
    [[nodiscard]] bool running() const;
    /// The matching shown, if one was started.
    [[nodiscard]] const QtMatchRunner* runner() const { return m_runner.get(); }
    /// Writes the values shown, those on the decoder (or those waiting for "Schreiben", or those
    /// put back by "Zurücksetzen"), as "CV value" lines.
    bool exportValues(const QString& path) const;
    /// Takes speeds (the target's fields, the rounds, the chart) in mph instead of km/h; the
    /// fields' values are converted, so the target stays the same.
    void setMph(bool mph);
    /// The locomotive picked in the window: its CV 29 as the library last knew it fills the
    /// CV 29 field (emptied when unknown), which decides whether the table is offered.
    void showLoco(const profiling::Loco& loco);

private:
    void refreshTableChoice();
    void onConfirming();
    void onRound();
    void onFinished();
    void showValues(const std::vector<matching::CvWrite>& writes);
    void rebuildChart();
    void restore();
    void refreshLocos();
    [[nodiscard]] profiling::SpeedUnit unit() const;

    profiling::LocoLibrary* m_library;
    std::function<std::optional<FormRun>()> m_readForm;
    std::function<void(const QString&)> m_status;
    std::unique_ptr<QtMatchRunner> m_runner;
    std::int64_t m_locoId = 0;
    std::optional<MatchRunParts> m_parts;
    QElapsedTimer m_clock;
    bool m_mph = false;
    std::vector<matching::CvWrite> m_shown; ///< the values in the table
    /// Each speed field's value as last converted, with the km/h it stood for.
    std::map<const QDoubleSpinBox*, std::pair<double, double>> m_converted;

    QComboBox* m_target = nullptr;
    QDoubleSpinBox* m_start = nullptr;
    QDoubleSpinBox* m_top = nullptr;
    QDoubleSpinBox* m_prototype = nullptr;
    QComboBox* m_scale = nullptr;
    QLabel* m_band = nullptr;
    QComboBox* m_otherLoco = nullptr;
    QComboBox* m_method = nullptr;
    QComboBox* m_family = nullptr;
    QLineEdit* m_cv29 = nullptr;
    QLabel* m_tableReason = nullptr;
    QSpinBox* m_rounds = nullptr;
    QPushButton* m_begin = nullptr;
    QTableWidget* m_values = nullptr;
    QPushButton* m_write = nullptr;
    QPushButton* m_decline = nullptr;
    QListWidget* m_roundList = nullptr;
    QChart* m_chart = nullptr;
    QValueAxis* m_xAxis = nullptr;
    QValueAxis* m_yAxis = nullptr;
    QLineSeries* m_targetSeries = nullptr;
    QLineSeries* m_beforeSeries = nullptr;
    QLineSeries* m_afterSeries = nullptr;
};

} // namespace quendar::profile
