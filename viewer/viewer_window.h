#pragma once
// The main window of Quendar Auswertung: the speed chart and the histogram above, the table of
// measurements with the skipped lines below it and the statistics below; Datei menu with open
// and the exports; logs also open by drag and drop.

#include "log/log_filter.h"
#include "log/log_reader.h"

#include <QMainWindow>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <vector>

class QAction;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QTableView;
class QTableWidget;
class QTabWidget;

namespace quendar {

class LiveLog;
class MeasurementModel;

/// The viewer's one window.
class ViewerWindow final : public QMainWindow {
    Q_OBJECT
public:
    /// The logs are read through `files`, which must outlive the window.
    explicit ViewerWindow(FileSystem& files, QWidget* parent = nullptr);

    /// Adds the logs at `paths` to those shown (a file already shown is not added again);
    /// returns the messages of files that are no readable log (also shown in a message box
    /// when `report` is true).
    QStringList openFiles(const QStringList& paths, bool report = true);

    /// The same for paths as the system names them (a name that is no UTF-8 opens too). A large
    /// file is read with a progress dialog that can cancel it.
    QStringList openPaths(const std::vector<std::filesystem::path>& paths, bool report = true);

    /// Asks for the name of a file to save, given the dialog's title and filter; empty when
    /// cancelled.
    using SaveNameChooser = std::function<QString(const QString& title, const QString& filter)>;

    /// Replaces the save dialog (tests choose names without one).
    void setSaveNameChooser(SaveNameChooser chooser) { m_chooseSaveName = std::move(chooser); }

    /// The text of the about box: name, version, licence and the folders in use.
    [[nodiscard]] QString aboutText() const;

    /// Follows the log at `path` while it is written, beside the logs shown (a log followed
    /// before stays as it was read); new measurements show as they come, the newest row in view.
    void followFile(const QString& path);
    /// The log followed; null when none is.
    [[nodiscard]] const LiveLog* liveLog() const { return m_live; }

    /// Hides the measurement at `line` of the log shown as `name` from charts, statistics and
    /// exports; the file stays as it is.
    void hideMeasurement(const std::string& name, std::size_t line);
    /// Brings every hidden measurement back.
    void showAllMeasurements();
    /// The filter that charts, statistics and exports go through, hidden measurements included.
    [[nodiscard]] const LogFilter& filter() const { return m_filter; }

    /// The logs shown, in the order they were opened.
    [[nodiscard]] const std::vector<NamedLog>& logs() const { return m_logs; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void chooseFiles();
    void chooseLiveFile();
    void stopFollowing();
    void liveChanged(LogFollowEvent event);
    void closeAll();
    void exportPng();
    void exportSvg();
    void exportCsv();
    void exportCsvExcel();
    void exportStatisticsCsv();
    void exportPdf();
    void printReport();
    void exportSummary();
    void exportText(const QString& title, const QString& filter, const QString& suffix,
                    const std::string& bytes);
    [[nodiscard]] QString saveName(const QString& title, const QString& filter,
                                   const QString& suffix);
    void reportWriteError(const QString& path);
    void refresh();
    /// The logs as charts, statistics and exports take them.
    [[nodiscard]] const std::vector<NamedLog>& chosenLogs() const;
    QWidget* buildFilterBar();
    void fillFilterChoices();
    void filterChanged();
    void takeFilterChoices();
    void hideSelected();
    void showSelectedAgain();
    void fillHidden();
    [[nodiscard]] QString leftOutNote() const;
    /// Charts, statistics, skipped lines and status bar; `growing`: only measurements were
    /// added, and what is out of view waits until it is shown.
    void refreshViews(bool growing);
    void fillHistogram();
    void fillStatistics();
    void fillSkipped();

    FileSystem& m_files;
    std::vector<NamedLog> m_logs;
    std::vector<std::filesystem::path> m_paths; ///< the absolute path of each shown log
    QList<QAction*> m_needLogs;                 ///< the actions that need a log to work on
    QTabWidget* m_charts = nullptr;
    SaveNameChooser m_chooseSaveName;
    MeasurementModel* m_model = nullptr;
    QChartView* m_speedView = nullptr;
    QChartView* m_histogramView = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_skippedTitle = nullptr;
    QListWidget* m_skipped = nullptr;
    QTableWidget* m_statistics = nullptr;
    LiveLog* m_live = nullptr;
    std::size_t m_liveIndex = 0; ///< the followed log among m_logs
    QString m_liveNote;          ///< what the status bar says about the followed log
    LogFilter m_filter;
    FilteredLogs m_chosen; ///< the logs through m_filter, when it does not take everything
    QComboBox* m_fileFilter = nullptr;
    QComboBox* m_scaleFilter = nullptr;
    QComboBox* m_methodFilter = nullptr;
    QCheckBox* m_dateFilter = nullptr;
    QDateEdit* m_fromDate = nullptr;
    QDateEdit* m_toDate = nullptr;
    QComboBox* m_xAxis = nullptr;
    QListWidget* m_hidden = nullptr;
    QLabel* m_statisticsNote = nullptr;
    bool m_histogramStale = false;
    bool m_statisticsStale = false;
};

} // namespace quendar
