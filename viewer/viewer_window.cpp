#include "viewer/viewer_window.h"

#include "core/text.h"
#include "log/log_statistics.h"
#include "platform/paths.h"
#include "viewer/command_line.h"
#include "viewer/live_log.h"
#include "viewer/log_files.h"
#include "viewer/measurement_model.h"
#include "viewer/report.h"
#include "viewer/speed_charts.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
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
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <set>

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
    m_speedView->setObjectName(QStringLiteral("speedChart"));
    m_histogramView->setObjectName(QStringLiteral("histogram"));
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

    m_table->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* hide = new QAction(QStringLiteral("Messung ausblenden"), m_table);
    hide->setShortcut(QKeySequence::Delete);
    connect(hide, &QAction::triggered, this, &ViewerWindow::hideSelected);
    m_table->addAction(hide);

    m_statisticsNote = new QLabel(this);
    m_statisticsNote->setObjectName(QStringLiteral("statisticsNote"));
    auto* statisticsPage = new QWidget(this);
    auto* statisticsLayout = new QVBoxLayout(statisticsPage);
    statisticsLayout->setContentsMargins(0, 0, 0, 0);
    statisticsLayout->addWidget(m_statisticsNote);
    statisticsLayout->addWidget(m_statistics, 1);

    m_hidden = new QListWidget(this);
    m_hidden->setObjectName(QStringLiteral("hidden"));
    m_hidden->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* showAgain = new QPushButton(QStringLiteral("Wieder einblenden"), this);
    connect(showAgain, &QPushButton::clicked, this, &ViewerWindow::showSelectedAgain);
    auto* showAll = new QPushButton(QStringLiteral("Alle einblenden"), this);
    connect(showAll, &QPushButton::clicked, this, &ViewerWindow::showAllMeasurements);
    auto* hiddenButtons = new QHBoxLayout;
    hiddenButtons->addWidget(showAgain);
    hiddenButtons->addWidget(showAll);
    hiddenButtons->addStretch(1);
    auto* hiddenPage = new QWidget(this);
    auto* hiddenLayout = new QVBoxLayout(hiddenPage);
    hiddenLayout->setContentsMargins(0, 0, 0, 0);
    hiddenLayout->addWidget(m_hidden, 1);
    hiddenLayout->addLayout(hiddenButtons);

    auto* lower = new QTabWidget(this);
    lower->addTab(tablePage, QStringLiteral("Messungen"));
    lower->addTab(statisticsPage, QStringLiteral("Statistik"));
    lower->addTab(hiddenPage, QStringLiteral("Ausgeblendet"));

    connect(charts, &QTabWidget::currentChanged, this, [this] {
        if (m_histogramStale && m_histogramView->isVisible()) {
            fillHistogram();
        }
    });
    connect(lower, &QTabWidget::currentChanged, this, [this] {
        if (m_statisticsStale && m_statistics->isVisible()) {
            fillStatistics();
        }
    });

    auto* upper = new QWidget(this);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addWidget(buildFilterBar());
    upperLayout->addWidget(charts, 1);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(upper);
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
    file->addAction(QStringLiteral("&Live verfolgen …"), this, &ViewerWindow::chooseLiveFile);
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

void ViewerWindow::chooseLiveFile() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Log-Datei live verfolgen"), QString(),
                                     QStringLiteral("Log-Datei (*.log);;Alle Dateien (*)"));
    if (!path.isEmpty()) {
        followFile(path);
    }
}

void ViewerWindow::followFile(const QString& path) {
    stopFollowing();
    const std::filesystem::path absolute = absolutePath(nativePath(path));
    const auto shown = std::find(m_paths.begin(), m_paths.end(), absolute);
    if (shown != m_paths.end()) {
        // Read again from its start by the follower, so nothing is shown twice.
        m_logs.erase(m_logs.begin() + (shown - m_paths.begin()));
        m_paths.erase(shown);
    }
    m_liveIndex = m_logs.size();
    m_logs.push_back({QFileInfo(path).fileName().toStdString(), {}});
    m_paths.push_back(absolute);
    m_live = new LiveLog(m_files, path, this);
    connect(m_live, &LiveLog::changed, this, &ViewerWindow::liveChanged);
    m_liveNote = QStringLiteral("Live: „%1“").arg(path);
    refresh();
    m_live->look();
}

void ViewerWindow::stopFollowing() {
    delete m_live;
    m_live = nullptr;
    m_liveNote.clear();
}

void ViewerWindow::liveChanged(LogFollowEvent event) {
    const QString path = m_live->path();
    const LogContents& now = m_live->contents();
    LogContents& shown = m_logs[m_liveIndex].contents;
    switch (event) {
    case LogFollowEvent::Unchanged:
        return;
    case LogFollowEvent::Missing:
        m_liveNote = QStringLiteral("Live: „%1“ fehlt; es geht weiter, sobald die Datei wieder "
                                    "da ist.")
                         .arg(path);
        refresh();
        return;
    case LogFollowEvent::Replaced:
        shown = now;
        shown.status = LogReadStatus::Ok;
        m_liveNote = QStringLiteral("Live: „%1“ (neue Speicherung)").arg(path);
        refresh();
        break;
    case LogFollowEvent::Grew: {
        // Only the new measurements are copied and only their rows added: a look costs the
        // same late in a long session as early on.
        const std::size_t first = shown.measurements.size();
        const bool wasEmpty = first == 0;
        shown.measurements.insert(shown.measurements.end(),
                                  now.measurements.begin() + static_cast<std::ptrdiff_t>(first),
                                  now.measurements.end());
        shown.sessions = now.sessions;
        shown.skipped = now.skipped;
        shown.lineCount = now.lineCount;
        shown.status = LogReadStatus::Ok;
        m_liveNote = QStringLiteral("Live: „%1“").arg(path);
        m_model->measurementsAppended(m_liveIndex, first);
        if (wasEmpty) {
            m_table->resizeColumnsToContents();
            fillFilterChoices();
        }
        refreshViews(true);
        break;
    }
    }
    m_table->scrollToBottom();
}

void ViewerWindow::closeAll() {
    stopFollowing();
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
    std::unique_ptr<QChart> chart(buildChart(kind, chosenLogs()));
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
    std::unique_ptr<QChart> chart(buildChart(kind, chosenLogs()));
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
               QStringLiteral("csv"), measurementsCsv(chosenLogs()));
}

void ViewerWindow::exportCsvExcel() {
    exportText(QStringLiteral("Tabelle als CSV für Excel exportieren"),
               QStringLiteral("CSV-Datei (*.csv)"), QStringLiteral("csv"),
               measurementsCsv(chosenLogs(), CsvDialect::German));
}

void ViewerWindow::exportStatisticsCsv() {
    exportText(QStringLiteral("Statistik als CSV exportieren"), QStringLiteral("CSV-Datei (*.csv)"),
               QStringLiteral("csv"), statisticsCsv(chosenLogs(), CsvDialect::Rfc4180));
}

void ViewerWindow::exportSummary() {
    std::string text = summaryText(chosenLogs());
    const QString note = leftOutNote();
    if (!note.isEmpty()) {
        text += note.toStdString() + "\r\n";
    }
    exportText(QStringLiteral("Zusammenfassung speichern"), QStringLiteral("Text (*.txt)"),
               QStringLiteral("txt"), text);
}

void ViewerWindow::exportPdf() {
    const QString path = saveName(QStringLiteral("Bericht als PDF exportieren"),
                                  QStringLiteral("PDF-Dokument (*.pdf)"), QStringLiteral("pdf"));
    if (!path.isEmpty() && !saveReportPdf(chosenLogs(), path)) {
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
    if (paintReport(chosenLogs(), printer, QDateTime::currentDateTime()) == 0) {
        QMessageBox::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("Der Bericht kann nicht gedruckt werden."));
    }
}

void ViewerWindow::refresh() {
    fillFilterChoices();
    fillHidden();
    m_model->logsChanged();
    m_table->resizeColumnsToContents();
    refreshViews(false);
}

void ViewerWindow::refreshViews(bool growing) {
    // The views own their charts; setChart leaves the old one to us. A growing log keeps its
    // speed chart and only changes the points.
    if (!takesAll(m_filter)) {
        m_chosen = filterLogs(m_logs, m_filter);
    } else {
        m_chosen = {};
    }
    SpeedChartOptions options;
    options.timeOfDay = m_xAxis->currentIndex() == 1;
    // A low and a high point for every four pixel columns keeps every peak the 2-pixel line
    // can show, at a quarter of the points that a following window redraws each second.
    options.reduceBuckets =
        std::max<std::size_t>(250, static_cast<std::size_t>(std::max(0, m_speedView->width())) / 4);
    if (!growing || m_speedView->chart() == nullptr ||
        !updateSpeedChart(*m_speedView->chart(), chosenLogs(), options)) {
        QChart* oldSpeed = m_speedView->chart();
        m_speedView->setChart(buildSpeedChart(chosenLogs(), options));
        delete oldSpeed;
    }
    // While a log grows, what is not in view is brought up to date when it comes into view.
    m_histogramStale = true;
    m_statisticsStale = true;
    if (!growing || m_histogramView->isVisible()) {
        fillHistogram();
    }
    if (!growing || m_statistics->isVisible()) {
        fillStatistics();
    }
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
                                 : QStringLiteral("%1 Dateien, %2 Messungen, gelesen als %3%4")
                                       .arg(m_logs.size())
                                       .arg(count)
                                       .arg(encodings.join(QStringLiteral(", ")))
                                       .arg(m_liveNote.isEmpty() ? QString() : " – " + m_liveNote));
}

void ViewerWindow::fillHistogram() {
    QChart* oldHistogram = m_histogramView->chart();
    m_histogramView->setChart(buildHistogramChart(chosenLogs()));
    delete oldHistogram;
    m_histogramStale = false;
}

void ViewerWindow::fillStatistics() {
    m_statisticsStale = false;
    const QString note = leftOutNote();
    m_statisticsNote->setText(note);
    m_statisticsNote->setVisible(!note.isEmpty());
    QStringList titles;
    for (const std::string_view title : kStatisticsColumns) {
        titles << QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    }
    m_statistics->clear();
    m_statistics->setColumnCount(static_cast<int>(titles.size()));
    m_statistics->setHorizontalHeaderLabels(titles);
    m_statistics->setRowCount(0);
    for (const StatisticsRow& r : statisticsRows(chosenLogs())) {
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

namespace quendar {

const std::vector<NamedLog>& ViewerWindow::chosenLogs() const {
    return takesAll(m_filter) ? m_logs : m_chosen.logs;
}

QWidget* ViewerWindow::buildFilterBar() {
    auto* bar = new QWidget(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 2, 4, 2);
    const auto combo = [&](const char* name) {
        auto* box = new QComboBox(bar);
        box->setObjectName(QLatin1String(name));
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        connect(box, &QComboBox::currentIndexChanged, this, &ViewerWindow::filterChanged);
        layout->addWidget(box);
        return box;
    };
    m_fileFilter = combo("fileFilter");
    m_scaleFilter = combo("scaleFilter");
    m_methodFilter = combo("methodFilter");
    m_dateFilter = new QCheckBox(QStringLiteral("Zeitraum"), bar);
    m_dateFilter->setObjectName(QStringLiteral("dateFilter"));
    layout->addWidget(m_dateFilter);
    m_fromDate = new QDateEdit(QDate::currentDate(), bar);
    m_fromDate->setObjectName(QStringLiteral("fromDate"));
    m_toDate = new QDateEdit(QDate::currentDate(), bar);
    m_toDate->setObjectName(QStringLiteral("toDate"));
    for (QDateEdit* edit : {m_fromDate, m_toDate}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setEnabled(false);
        connect(edit, &QDateEdit::dateChanged, this, &ViewerWindow::filterChanged);
    }
    layout->addWidget(m_fromDate);
    layout->addWidget(new QLabel(QStringLiteral("bis"), bar));
    layout->addWidget(m_toDate);
    connect(m_dateFilter, &QCheckBox::toggled, this, [this](bool on) {
        m_fromDate->setEnabled(on);
        m_toDate->setEnabled(on);
        filterChanged();
    });
    layout->addStretch(1);
    m_xAxis = new QComboBox(bar);
    m_xAxis->setObjectName(QStringLiteral("xAxis"));
    m_xAxis->addItems({QStringLiteral("x-Achse: Messung"), QStringLiteral("x-Achse: Uhrzeit")});
    connect(m_xAxis, &QComboBox::currentIndexChanged, this, &ViewerWindow::filterChanged);
    layout->addWidget(m_xAxis);
    return bar;
}

// The choices are the files, scales and methods of the logs shown; a choice made stays as long
// as it is still among them.
void ViewerWindow::fillFilterChoices() {
    std::set<std::string> scales;
    std::set<std::string> methods;
    QStringList files;
    for (const NamedLog& log : m_logs) {
        files << QString::fromStdString(log.name);
        for (const LogMeasurement& m : log.contents.measurements) {
            scales.insert(m.scale);
            methods.insert(m.method);
        }
    }
    const auto fill = [](QComboBox* box, const QString& all, const QStringList& texts,
                         const QStringList& values) {
        const QString kept = box->currentData().toString();
        const QSignalBlocker block(box);
        box->clear();
        box->addItem(all);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            box->addItem(texts[i], values[i]);
        }
        const int again = kept.isEmpty() ? 0 : box->findData(kept);
        box->setCurrentIndex(std::max(again, 0));
    };
    QStringList scaleTexts;
    QStringList scaleValues;
    for (const std::string& scale : scales) {
        scaleTexts << QString::fromStdString(cp1252ToUtf8(scale));
        scaleValues << QString::fromLatin1(scale.data(), static_cast<qsizetype>(scale.size()));
    }
    QStringList methodTexts;
    QStringList methodValues;
    for (const std::string& method : methods) {
        methodTexts << QString::fromStdString(cp1252ToUtf8(method));
        methodValues << QString::fromLatin1(method.data(), static_cast<qsizetype>(method.size()));
    }
    fill(m_fileFilter, QStringLiteral("Alle Dateien"), files, files);
    fill(m_scaleFilter, QStringLiteral("Alle Maßstäbe"), scaleTexts, scaleValues);
    fill(m_methodFilter, QStringLiteral("Alle Messmethoden"), methodTexts, methodValues);
    // A choice that is gone leaves its filter open.
    takeFilterChoices();
}

void ViewerWindow::filterChanged() {
    takeFilterChoices();
    refreshViews(false);
}

void ViewerWindow::takeFilterChoices() {
    m_filter.file = m_fileFilter->currentIndex() <= 0
                        ? std::nullopt
                        : std::optional(m_fileFilter->currentData().toString().toStdString());
    const auto latin1 = [](QComboBox* box) -> std::optional<std::string> {
        if (box->currentIndex() <= 0) {
            return std::nullopt;
        }
        return box->currentData().toString().toLatin1().toStdString();
    };
    m_filter.scale = latin1(m_scaleFilter);
    m_filter.method = latin1(m_methodFilter);
    const auto day = [](const QDate& date) {
        return DateTime{date.year(), date.month(), date.day()};
    };
    m_filter.from =
        m_dateFilter->isChecked() ? std::optional(day(m_fromDate->date())) : std::nullopt;
    m_filter.to = m_dateFilter->isChecked() ? std::optional(day(m_toDate->date())) : std::nullopt;
}

void ViewerWindow::hideMeasurement(const std::string& name, std::size_t line) {
    m_filter.hidden.insert({name, line});
    fillHidden();
    m_model->logsChanged();
    refreshViews(false);
}

void ViewerWindow::showAllMeasurements() {
    m_filter.hidden.clear();
    fillHidden();
    m_model->logsChanged();
    refreshViews(false);
}

void ViewerWindow::hideSelected() {
    std::set<HiddenMeasurement> chosen;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
        if (const LogMeasurement* m = m_model->measurementAt(index.row())) {
            chosen.insert({m_model->logNameAt(index.row()), m->lineNumber});
        }
    }
    if (chosen.empty()) {
        return;
    }
    m_filter.hidden.insert(chosen.begin(), chosen.end());
    fillHidden();
    m_model->logsChanged();
    refreshViews(false);
}

void ViewerWindow::showSelectedAgain() {
    for (const QListWidgetItem* item : m_hidden->selectedItems()) {
        m_filter.hidden.erase({item->data(Qt::UserRole).toString().toStdString(),
                               item->data(Qt::UserRole + 1).toULongLong()});
    }
    fillHidden();
    m_model->logsChanged();
    refreshViews(false);
}

void ViewerWindow::fillHidden() {
    m_hidden->clear();
    for (const auto& [name, line] : m_filter.hidden) {
        QString speed;
        for (const NamedLog& log : m_logs) {
            if (log.name != name) {
                continue;
            }
            for (const LogMeasurement& m : log.contents.measurements) {
                if (m.lineNumber == line) {
                    speed = QStringLiteral(": %1 km/h").arg(utf8(formatFixed(m.speedKmh, 1, kExportComma)));
                }
            }
        }
        auto* item = new QListWidgetItem(
            QStringLiteral("%1, Zeile %2%3").arg(utf8(name)).arg(line).arg(speed), m_hidden);
        item->setData(Qt::UserRole, utf8(name));
        item->setData(Qt::UserRole + 1, static_cast<qulonglong>(line));
    }
    m_model->setHidden(&m_filter.hidden);
}

QString ViewerWindow::leftOutNote() const {
    if (takesAll(m_filter) || m_chosen.hiddenCount == 0) {
        return {};
    }
    return m_chosen.hiddenCount == 1
               ? QStringLiteral("1 ausgeblendete Messung ist nicht berücksichtigt.")
               : QStringLiteral("%1 ausgeblendete Messungen sind nicht berücksichtigt.")
                     .arg(m_chosen.hiddenCount);
}

} // namespace quendar
