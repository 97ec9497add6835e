#pragma once
// The main window of Quendar Auswertung: the speed chart and the histogram above, the table of
// measurements with the skipped lines below it and the statistics below; Datei menu with open
// and the exports; logs also open by drag and drop.

#include "log/log_reader.h"

#include <QMainWindow>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <vector>

class QAction;
class QChartView;
class QLabel;
class QListWidget;
class QTableView;
class QTableWidget;
class QTabWidget;

namespace quendar {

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

    /// The logs shown, in the order they were opened.
    [[nodiscard]] const std::vector<NamedLog>& logs() const { return m_logs; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void chooseFiles();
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
};

} // namespace quendar
