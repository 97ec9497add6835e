#pragma once
// The window of Quendar Profil: the locomotives of the library, a new run's settings, the run as
// it goes (a Stop always within reach, the curve growing) and its results with their exports.

#include "profile/qt_match.h"
#include "profile/qt_session.h"
#include "profiling/command_line.h"
#include "profiling/library_run_store.h"
#include "profiling/loco_library.h"
#include "profiling/step_result.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QValueAxis;

namespace quendar::profile {

class MatchPanel;

/// A run as the form asks for it: where it goes and the locomotive it is for.
struct FormRun {
    MatchRunParts parts;
    std::int64_t locoId = 0;
};

/// The main window. Texts are German.
class ProfileWindow final : public QMainWindow {
    Q_OBJECT
public:
    /// `library` may be null when it could not be opened; `libraryProblem` then says why (UTF-8)
    /// and runs are refused. The library must outlive the window.
    explicit ProfileWindow(profiling::LocoLibrary* library, QString libraryProblem = {},
                           QWidget* parent = nullptr);
    ~ProfileWindow() override;

    /// Fills the new run's form from a --window command line: the station and the device only when
    /// the line names them, the points as written, every other setting with the line's value.
    void presetForm(const profiling::ProfileCommandLine& line);
    /// Starts a run with the settings in the form. False, with the reason in the status line,
    /// when a setting is wrong or the station, device or library cannot be reached.
    bool startRun();
    /// Continues interrupted run `runId` of the library with its own settings, reaching the
    /// station and the device as the form says; its steps go into the same run. False, with the
    /// reason in the status line, as for startRun() or when the run is unknown or completed.
    bool continueRun(std::int64_t runId);
    /// Stops a running run; the stop is on the wire when this returns.
    void stopRun(profiling::StopCause cause = profiling::StopCause::User);
    /// True while a run is under way.
    [[nodiscard]] bool running() const;

    /// The results of the run shown (running or finished), in the order measured; for a
    /// continued run the steps kept before come first.
    [[nodiscard]] const std::vector<profiling::StepResult>& results() const { return m_results; }
    /// Shows speeds in mph instead of km/h.
    void setMph(bool mph);
    /// Adds the Ok steps of run `runId` from the library to the chart, dashed.
    bool overlayRun(std::int64_t runId);
    /// The exports of what is shown; false if the file cannot be written.
    bool exportCsv(const QString& path) const;
    bool exportPng(const QString& path);
    bool exportSvg(const QString& path);

    /// The chart's forward and reverse series of the run shown.
    [[nodiscard]] QLineSeries* forwardSeries() const { return m_forward; }
    [[nodiscard]] QLineSeries* reverseSeries() const { return m_reverse; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    /// The form's run, or none with the reason in the status line.
    [[nodiscard]] std::optional<FormRun> readForm();
    QWidget* buildSettings();
    QWidget* buildRunPanel();
    /// Opens the station and starts the session; `makeStore` gives the store once the station
    /// answered.
    bool launch(const StationAddress& station, int deviceCom,
                const profiling::RunSettings& settings, std::int64_t locoId,
                const std::function<std::unique_ptr<profiling::LibraryRunStore>()>& makeStore,
                const std::vector<profiling::StepResult>& earlier);
    void fillLocoList();
    void fillRunList();
    void onLocoPicked();
    void onStepFinished();
    void onTicked();
    void onFinished();
    void rebuildCurve();
    void refreshTable();
    void refreshOverlayChoices();
    void setStatus(const QString& text);
    [[nodiscard]] double speedOf(const profiling::StepResult& step) const;

    profiling::LocoLibrary* m_library;
    QString m_libraryProblem;
    std::vector<profiling::Loco> m_locos;
    std::int64_t m_locoId = 0;
    std::unique_ptr<profiling::LibraryRunStore> m_store;
    std::unique_ptr<QtProfileSession> m_session;
    QElapsedTimer m_clock;
    std::vector<profiling::StepResult> m_earlier; ///< the continued run's steps kept before
    std::vector<profiling::StepResult> m_results;
    std::vector<std::pair<QString, std::vector<profiling::StepResult>>> m_overlays;
    bool m_mph = false;

    QWidget* m_settingsPanel = nullptr;
    QListWidget* m_locoList = nullptr;
    QListWidget* m_runList = nullptr;
    QPushButton* m_continue = nullptr;
    QLineEdit* m_station = nullptr;
    QSpinBox* m_deviceCom = nullptr;
    QSpinBox* m_address = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_stepMode = nullptr;
    QLineEdit* m_points = nullptr;
    QComboBox* m_directions = nullptr;
    QDoubleSpinBox* m_settle = nullptr;
    QSpinBox* m_minPasses = nullptr;
    QSpinBox* m_maxPasses = nullptr;
    QDoubleSpinBox* m_tolerance = nullptr;
    QDoubleSpinBox* m_stall = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_now = nullptr;
    QLabel* m_passes = nullptr;
    QLabel* m_times = nullptr;
    QProgressBar* m_progress = nullptr;
    QComboBox* m_unit = nullptr;
    QComboBox* m_overlayChoice = nullptr;
    QChart* m_chart = nullptr;
    QChartView* m_chartView = nullptr;
    QValueAxis* m_xAxis = nullptr;
    QValueAxis* m_yAxis = nullptr;
    QLineSeries* m_forward = nullptr;
    QLineSeries* m_reverse = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_status = nullptr;
    MatchPanel* m_matchPanel = nullptr;
};

} // namespace quendar::profile
