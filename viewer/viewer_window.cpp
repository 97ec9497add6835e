#include "viewer/viewer_window.h"

#include "core/text.h"
#include "log/log_statistics.h"
#include "platform/paths.h"
#include "viewer/command_line.h"
#include "viewer/log_files.h"
#include "viewer/measurement_model.h"
#include "viewer/report.h"
#include "viewer/speed_charts.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <system_error>

namespace quendar {

namespace {

QString utf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Below this a log reads in a blink; above it the window shows how far reading has come.
constexpr std::uintmax_t kProgressFrom = std::uintmax_t{4} * 1024 * 1024;

std::filesystem::path absolutePath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal();
}

QChartView* newChartView(QWidget* parent) {
    auto* view = new QChartView(parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    return view;
}

} // namespace

ViewerWindow::ViewerWindow(FileSystem& files, QWidget* parent)
    : QMainWindow(parent), m_files(files) {
    setWindowTitle(QStringLiteral("Quendar Auswertung"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("org.quendar.Quendar"),
                                   QIcon(QStringLiteral(":/quendar/quendar.bmp"))));
    setAcceptDrops(true);

    m_speedView = newChartView(this);
    m_histogramView = newChartView(this);
    auto* charts = new QTabWidget(this);
    charts->setObjectName(QStringLiteral("charts"));
    charts->addTab(m_speedView, QStringLiteral("Geschwindigkeit"));
    charts->addTab(m_histogramView, QStringLiteral("Histogramm"));
    m_charts = charts;

    m_model = new MeasurementModel(m_logs, this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("measurements"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_skippedTitle = new QLabel(this);
    m_skipped = new QListWidget(this);
    m_skipped->setObjectName(QStringLiteral("skipped"));
    m_skipped->setMaximumHeight(90);
    auto* tablePage = new QWidget(this);
    auto* tableLayout = new QVBoxLayout(tablePage);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(m_table, 1);
    tableLayout->addWidget(m_skippedTitle);
    tableLayout->addWidget(m_skipped);

    m_statistics = new QTableWidget(this);
    m_statistics->setObjectName(QStringLiteral("statistics"));
    m_statistics->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_statistics->verticalHeader()->hide();

    auto* lower = new QTabWidget(this);
    lower->addTab(tablePage, QStringLiteral("Messungen"));
    lower->addTab(m_statistics, QStringLiteral("Statistik"));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(charts);
    splitter->addWidget(lower);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    buildMenus();
    resize(1100, 800);
    refresh();
}

void ViewerWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Datei"));
    QAction* open = file->addAction(QStringLiteral("Ö&ffnen …"), this, &ViewerWindow::chooseFiles);
    open->setShortcut(QKeySequence::Open);
    file->addAction(QStringLiteral("Alle &schließen"), this, &ViewerWindow::closeAll);
    file->addSeparator();
    const auto needsLogs = [this](QAction* action, const char* name) {
        action->setObjectName(QLatin1String(name));
        m_needLogs << action;
    };
    needsLogs(file->addAction(QStringLiteral("Diagramm als &PNG exportieren …"), this,
                              &ViewerWindow::exportPng),
              "exportPng");
    needsLogs(file->addAction(QStringLiteral("Diagramm als S&VG exportieren …"), this,
                              &ViewerWindow::exportSvg),
              "exportSvg");
    needsLogs(file->addAction(QStringLiteral("Tabelle als &CSV exportieren …"), this,
                              &ViewerWindow::exportCsv),
              "exportCsv");
    needsLogs(file->addAction(QStringLiteral("Tabelle als CSV für &Excel exportieren …"), this,
                              &ViewerWindow::exportCsvExcel),
              "exportCsvExcel");
    needsLogs(file->addAction(QStringLiteral("S&tatistik als CSV exportieren …"), this,
                              &ViewerWindow::exportStatisticsCsv),
              "exportStatisticsCsv");
    needsLogs(file->addAction(QStringLiteral("&Bericht als PDF exportieren …"), this,
                              &ViewerWindow::exportPdf),
              "exportPdf");
    QAction* print =
        file->addAction(QStringLiteral("Bericht &drucken …"), this, &ViewerWindow::printReport);
    print->setShortcut(QKeySequence::Print);
    needsLogs(print, "printReport");
    needsLogs(file->addAction(QStringLiteral("&Zusammenfassung speichern …"), this,
                              &ViewerWindow::exportSummary),
              "exportSummary");
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Beenden"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Hilfe"));
    help->addAction(QStringLiteral("Ü&ber Quendar Auswertung"), this, [this] {
        QMessageBox::about(this, QStringLiteral("Über Quendar Auswertung"), aboutText());
    });
}

QString ViewerWindow::aboutText() const {
    const QString config = shownPath(currentUserConfigHome() / "quendar");
    return QStringLiteral("<h3>Quendar Auswertung %1</h3>"
                          "<p>Zeigt die Log-Dateien der Messwert-Speicherung von Quendar als "
                          "Tabelle, Diagramm und Statistik.</p>"
                          "<p>Lizenz: GNU General Public License, Version 3 oder später "
                          "(GPL-3.0-or-later). Ohne jede Gewährleistung.</p>"
                          "<p>Ordner:<br>Programm: %2<br>Einstellungen von Quendar: %3<br>"
                          "Arbeitsordner: %4</p>")
        .arg(QStringLiteral(QUENDAR_VERSION),
             QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toHtmlEscaped(),
             QDir::toNativeSeparators(config).toHtmlEscaped(),
             QDir::toNativeSeparators(QDir::currentPath()).toHtmlEscaped());
}

QStringList ViewerWindow::openFiles(const QStringList& paths, bool report) {
    std::vector<std::filesystem::path> native;
    for (const QString& path : paths) {
        native.push_back(nativePath(path));
    }
    return openPaths(native, report);
}

QStringList ViewerWindow::openPaths(const std::vector<std::filesystem::path>& paths, bool report) {
    QStringList errors;
    bool added = false;
    for (const std::filesystem::path& path : paths) {
        const std::filesystem::path absolute = absolutePath(path);
        if (std::find(m_paths.begin(), m_paths.end(), absolute) != m_paths.end()) {
            continue;
        }
        // Reading runs from the event loop piece by piece: the window keeps drawing, and a
        // large file shows its progress with a way out.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        std::unique_ptr<QProgressDialog> progress;
        if (!error && size >= kProgressFrom) {
            progress = std::make_unique<QProgressDialog>(
                QStringLiteral("„%1“ wird gelesen …").arg(shownPath(path.filename())),
                QStringLiteral("Abbrechen"), 0, 1000, this);
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(300);
            progress->setValue(0);
        }
        const LoadProgress step = [&](std::uint64_t read) {
            if (progress == nullptr) {
                return true;
            }
            progress->setValue(static_cast<int>(std::min<std::uint64_t>(999, read * 1000 / size)));
            QCoreApplication::processEvents();
            return !progress->wasCanceled();
        };
        for (NamedLog& log : loadLogs(m_files, {path}, errors, step)) {
            m_paths.push_back(absolute);
            m_logs.push_back(std::move(log));
            added = true;
        }
    }
    if (added) {
        refresh();
    }
    if (report && !errors.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Fehler"), errors.join(QLatin1Char('\n')));
    }
    return errors;
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void ViewerWindow::dropEvent(QDropEvent* event) {
    const std::vector<std::filesystem::path> paths = droppedPaths(*event->mimeData());
    event->acceptProposedAction();
    openPaths(paths);
}

void ViewerWindow::chooseFiles() {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Log-Dateien öffnen"), QString(),
                                      QStringLiteral("Log-Datei (*.log);;Alle Dateien (*)"));
    openFiles(paths);
}

void ViewerWindow::closeAll() {
    m_logs.clear();
    m_paths.clear();
    refresh();
}

QString ViewerWindow::saveName(const QString& title, const QString& filter, const QString& suffix) {
    const QString chosen = m_chooseSaveName
                               ? m_chooseSaveName(title, filter)
                               : QFileDialog::getSaveFileName(this, title, QString(), filter);
    const QString path = withSuffix(chosen, suffix);
    // An export over a log that is shown would destroy what it was made from.
    for (const std::filesystem::path& shown : m_paths) {
        std::error_code error;
        if (!path.isEmpty() && std::filesystem::equivalent(nativePath(path), shown, error)) {
            QMessageBox::warning(
                this, QStringLiteral("Fehler"),
                QStringLiteral("„%1“ ist eine geöffnete Log-Datei und wird nicht überschrieben.")
                    .arg(path));
            return {};
        }
    }
    return path;
}

void ViewerWindow::reportWriteError(const QString& path) {
    QMessageBox::warning(this, QStringLiteral("Fehler"),
                         QStringLiteral("„%1“ kann nicht geschrieben werden.").arg(path));
}

// The chart of the tab in front is the one exported.
void ViewerWindow::exportPng() {
    const QString path = saveName(QStringLiteral("Diagramm als PNG exportieren"),
                                  QStringLiteral("PNG-Bild (*.png)"), QStringLiteral("png"));
    if (path.isEmpty()) {
        return;
    }
    const ChartKind kind = m_charts->currentIndex() == 1 ? ChartKind::Histogram : ChartKind::Speed;
    std::unique_ptr<QChart> chart(buildChart(kind, m_logs));
    if (!saveChartPng(*chart, path)) {
        reportWriteError(path);
    }
}

void ViewerWindow::exportSvg() {
    const QString path = saveName(QStringLiteral("Diagramm als SVG exportieren"),
                                  QStringLiteral("SVG-Grafik (*.svg)"), QStringLiteral("svg"));
    if (path.isEmpty()) {
        return;
    }
    const ChartKind kind = m_charts->currentIndex() == 1 ? ChartKind::Histogram : ChartKind::Speed;
    std::unique_ptr<QChart> chart(buildChart(kind, m_logs));
    if (!saveChartSvg(*chart, path, QStringLiteral("Quendar Auswertung"))) {
        reportWriteError(path);
    }
}

void ViewerWindow::exportText(const QString& title, const QString& filter, const QString& suffix,
                              const std::string& bytes) {
    const QString path = saveName(title, filter, suffix);
    if (!path.isEmpty() && !writeExportFile(path, bytes)) {
        reportWriteError(path);
    }
}

void ViewerWindow::exportCsv() {
    exportText(QStringLiteral("Tabelle als CSV exportieren"), QStringLiteral("CSV-Datei (*.csv)"),
               QStringLiteral("csv"), measurementsCsv(m_logs));
}

void ViewerWindow::exportCsvExcel() {
    exportText(QStringLiteral("Tabelle als CSV für Excel exportieren"),
               QStringLiteral("CSV-Datei (*.csv)"), QStringLiteral("csv"),
               measurementsCsv(m_logs, CsvDialect::German));
}

void ViewerWindow::exportStatisticsCsv() {
    exportText(QStringLiteral("Statistik als CSV exportieren"), QStringLiteral("CSV-Datei (*.csv)"),
               QStringLiteral("csv"), statisticsCsv(m_logs, CsvDialect::Rfc4180));
}

void ViewerWindow::exportSummary() {
    exportText(QStringLiteral("Zusammenfassung speichern"), QStringLiteral("Text (*.txt)"),
               QStringLiteral("txt"), summaryText(m_logs));
}

void ViewerWindow::exportPdf() {
    const QString path = saveName(QStringLiteral("Bericht als PDF exportieren"),
                                  QStringLiteral("PDF-Dokument (*.pdf)"), QStringLiteral("pdf"));
    if (!path.isEmpty() && !saveReportPdf(m_logs, path)) {
        reportWriteError(path);
    }
}

void ViewerWindow::printReport() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Bericht drucken"));
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (paintReport(m_logs, printer, QDateTime::currentDateTime()) == 0) {
        QMessageBox::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("Der Bericht kann nicht gedruckt werden."));
    }
}

void ViewerWindow::refresh() {
    m_model->logsChanged();
    // The views own their charts; setChart leaves the old one to us.
    QChart* oldSpeed = m_speedView->chart();
    m_speedView->setChart(buildSpeedChart(m_logs));
    delete oldSpeed;
    QChart* oldHistogram = m_histogramView->chart();
    m_histogramView->setChart(buildHistogramChart(m_logs));
    delete oldHistogram;
    m_table->resizeColumnsToContents();
    fillStatistics();
    fillSkipped();

    for (QAction* action : m_needLogs) {
        action->setEnabled(!m_logs.empty());
    }
    std::size_t count = 0;
    QStringList encodings;
    for (const NamedLog& log : m_logs) {
        count += log.contents.measurements.size();
        const QString encoding = utf8(std::string(logEncodingText(log.contents.encoding)));
        if (!encodings.contains(encoding)) {
            encodings << encoding;
        }
    }
    statusBar()->showMessage(m_logs.empty()
                                 ? QStringLiteral("Keine Datei geöffnet: Datei → Öffnen oder "
                                                  "Log-Dateien ins Fenster ziehen.")
                                 : QStringLiteral("%1 Dateien, %2 Messungen, gelesen als %3")
                                       .arg(m_logs.size())
                                       .arg(count)
                                       .arg(encodings.join(QStringLiteral(", "))));
}

void ViewerWindow::fillStatistics() {
    QStringList titles;
    for (const std::string_view title : kStatisticsColumns) {
        titles << QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    }
    m_statistics->clear();
    m_statistics->setColumnCount(static_cast<int>(titles.size()));
    m_statistics->setHorizontalHeaderLabels(titles);
    m_statistics->setRowCount(0);
    for (const StatisticsRow& r : statisticsRows(m_logs)) {
        const int row = m_statistics->rowCount();
        m_statistics->insertRow(row);
        QStringList cells = {utf8(r.file), utf8(r.scale), utf8(r.method)};
        for (const std::string& cell : statisticsCells(r.speeds, kExportComma)) {
            cells << utf8(cell);
        }
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c >= 3) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            m_statistics->setItem(row, c, item);
        }
    }
    m_statistics->resizeColumnsToContents();
}

void ViewerWindow::fillSkipped() {
    m_skipped->clear();
    std::size_t total = 0;
    for (const NamedLog& log : m_logs) {
        for (const SkippedLogLine& s : log.contents.skipped) {
            m_skipped->addItem(QStringLiteral("%1, Zeile %2: %3")
                                   .arg(utf8(log.name))
                                   .arg(s.lineNumber)
                                   .arg(utf8(std::string(logLineFaultText(s.fault)))));
        }
        if (log.contents.unlistedSkipped > 0) {
            m_skipped->addItem(QStringLiteral("%1: %2 weitere übersprungene Zeilen")
                                   .arg(utf8(log.name))
                                   .arg(log.contents.unlistedSkipped));
        }
        total += log.contents.skippedCount();
    }
    m_skippedTitle->setText(QStringLiteral("Übersprungene Zeilen: %1").arg(total));
    m_skipped->setVisible(m_skipped->count() > 0);
}

} // namespace quendar
