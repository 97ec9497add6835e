#include "profile/profile_window.h"

#include "core/text.h"
#include "device/device_link.h"
#include "profile/match_panel.h"
#include "profile/run_setup.h"
#include "profiling/report.h"
#include "station/qt_open_station.h"
#include "viewer/speed_charts.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPen>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace quendar::profile {

using namespace quendar::profiling;

namespace {

QString fromCp1252(const std::string& text) {
    return QString::fromStdString(cp1252ToUtf8(text));
}

// A locomotive as the lists name it; one measured without a name goes by its address.
QString locoLabel(const Loco& loco) {
    const QString address = QStringLiteral("Adresse %1").arg(loco.address);
    return loco.name.empty()
               ? address
               : QStringLiteral("%1 (%2)").arg(QString::fromStdString(loco.name), address);
}

QString number(double value, int decimals) {
    return QLocale(QLocale::German, QLocale::Germany).toString(value, 'f', decimals);
}

QString travelText(Travel travel) {
    return travel == Travel::Forward ? QStringLiteral("vorwärts") : QStringLiteral("rückwärts");
}

} // namespace

ProfileWindow::ProfileWindow(LocoLibrary* library, QString libraryProblem, QWidget* parent)
    : QMainWindow(parent), m_library(library), m_libraryProblem(std::move(libraryProblem)) {
    setWindowTitle(QStringLiteral("Quendar Profil"));
    m_clock.start();

    auto* splitter = new QSplitter(this);
    m_settingsPanel = buildSettings();
    splitter->addWidget(m_settingsPanel);
    splitter->addWidget(buildRunPanel());
    m_matchPanel = new MatchPanel(
        m_library, [this] { return readForm(); }, [this](const QString& text) { setStatus(text); },
        splitter);
    splitter->addWidget(m_matchPanel);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
    m_status = new QLabel(this);
    statusBar()->addWidget(m_status, 1);

    fillLocoList();
    refreshOverlayChoices();
    if (m_library == nullptr) {
        setStatus(m_libraryProblem);
    }
    resize(1200, 760);
}

ProfileWindow::~ProfileWindow() {
    // Whatever tears the window down, the locomotive is told to stop first.
    if (running()) {
        stopRun(StopCause::WindowClosed);
    }
}

QWidget* ProfileWindow::buildSettings() {
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(new QLabel(QStringLiteral("Lokomotiven"), panel));
    m_locoList = new QListWidget(panel);
    m_locoList->setObjectName(QStringLiteral("locos"));
    connect(m_locoList, &QListWidget::currentRowChanged, this, &ProfileWindow::onLocoPicked);
    layout->addWidget(m_locoList, 1);
    layout->addWidget(new QLabel(QStringLiteral("Messfahrten der Lok"), panel));
    m_runList = new QListWidget(panel);
    m_runList->setObjectName(QStringLiteral("runs"));
    layout->addWidget(m_runList, 1);
    m_continue = new QPushButton(QStringLiteral("Fortsetzen"), panel);
    m_continue->setObjectName(QStringLiteral("continue"));
    m_continue->setToolTip(QStringLiteral("Misst die fehlenden Stufen der unterbrochenen "
                                          "Messfahrt mit ihren Einstellungen"));
    m_continue->setEnabled(false);
    // Only an interrupted run can be continued, and only while no program measures it.
    connect(m_runList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        m_continue->setEnabled(item != nullptr && item->data(Qt::UserRole + 1).toBool());
    });
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (const QListWidgetItem* item = m_runList->currentItem(); item != nullptr) {
            (void)continueRun(item->data(Qt::UserRole).toLongLong());
        }
    });
    layout->addWidget(m_continue);

    auto* form = new QFormLayout;
    m_station = new QLineEdit(QStringLiteral("z21:192.168.0.111"), panel);
    m_station->setObjectName(QStringLiteral("station"));
    m_station->setToolTip(QStringLiteral("z21:HOST[:PORT], dccex:COMn oder dccex:HOST[:PORT]"));
    form->addRow(QStringLiteral("Zentrale:"), m_station);
    m_deviceCom = new QSpinBox(panel);
    m_deviceCom->setObjectName(QStringLiteral("device"));
    m_deviceCom->setRange(1, 255);
    m_deviceCom->setPrefix(QStringLiteral("COM"));
    form->addRow(QStringLiteral("Messgerät:"), m_deviceCom);
    m_address = new QSpinBox(panel);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setRange(1, kHighestAddress);
    m_address->setValue(3);
    form->addRow(QStringLiteral("Adresse:"), m_address);
    m_name = new QLineEdit(panel);
    m_name->setObjectName(QStringLiteral("name"));
    form->addRow(QStringLiteral("Name:"), m_name);
    m_stepMode = new QComboBox(panel);
    m_stepMode->setObjectName(QStringLiteral("stepMode"));
    m_stepMode->addItems({QStringLiteral("128 Fahrstufen"), QStringLiteral("28 Fahrstufen")});
    form->addRow(QStringLiteral("Fahrstufen:"), m_stepMode);
    m_points = new QLineEdit(panel);
    m_points->setObjectName(QStringLiteral("points"));
    m_points->setPlaceholderText(QStringLiteral("Vorgabe, z. B. 1-10,16,24,126"));
    form->addRow(QStringLiteral("Stufen:"), m_points);
    m_directions = new QComboBox(panel);
    m_directions->setObjectName(QStringLiteral("directions"));
    m_directions->addItems(
        {QStringLiteral("beide"), QStringLiteral("vorwärts"), QStringLiteral("rückwärts")});
    form->addRow(QStringLiteral("Richtung:"), m_directions);
    const RunSettings defaults;
    m_settle = new QDoubleSpinBox(panel);
    m_settle->setObjectName(QStringLiteral("settle"));
    m_settle->setRange(0.0, static_cast<double>(kLongestSettleMs) / 1000.0);
    m_settle->setSuffix(QStringLiteral(" s"));
    m_settle->setValue(static_cast<double>(defaults.settleMs) / 1000.0);
    form->addRow(QStringLiteral("Wartezeit:"), m_settle);
    auto* passes = new QHBoxLayout;
    m_minPasses = new QSpinBox(panel);
    m_minPasses->setObjectName(QStringLiteral("minPasses"));
    m_minPasses->setRange(1, kMostPasses);
    m_minPasses->setValue(defaults.minPasses);
    m_maxPasses = new QSpinBox(panel);
    m_maxPasses->setObjectName(QStringLiteral("maxPasses"));
    m_maxPasses->setRange(1, kMostPasses);
    m_maxPasses->setValue(defaults.maxPasses);
    passes->addWidget(m_minPasses);
    passes->addWidget(new QLabel(QStringLiteral("bis"), panel));
    passes->addWidget(m_maxPasses);
    form->addRow(QStringLiteral("Durchfahrten:"), passes);
    m_tolerance = new QDoubleSpinBox(panel);
    m_tolerance->setObjectName(QStringLiteral("tolerance"));
    m_tolerance->setRange(0.1, kLargestTolerancePercent);
    m_tolerance->setSuffix(QStringLiteral(" %"));
    m_tolerance->setValue(defaults.tolerancePercent);
    form->addRow(QStringLiteral("Toleranz ±:"), m_tolerance);
    m_stall = new QDoubleSpinBox(panel);
    m_stall->setObjectName(QStringLiteral("stall"));
    m_stall->setRange(static_cast<double>(kShortestStallMs) / 1000.0,
                      static_cast<double>(kLongestStallMs) / 1000.0);
    m_stall->setSuffix(QStringLiteral(" s"));
    m_stall->setValue(static_cast<double>(defaults.stallMs) / 1000.0);
    form->addRow(QStringLiteral("Stillstand nach:"), m_stall);
    layout->addLayout(form);

    m_start = new QPushButton(QStringLiteral("Messfahrt starten"), panel);
    m_start->setObjectName(QStringLiteral("start"));
    connect(m_start, &QPushButton::clicked, this, [this] { (void)startRun(); });
    layout->addWidget(m_start);
    return panel;
}

QWidget* ProfileWindow::buildRunPanel() {
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);

    auto* top = new QHBoxLayout;
    m_stop = new QPushButton(QStringLiteral("STOPP"), panel);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setMinimumSize(180, 90);
    QFont big = m_stop->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    m_stop->setFont(big);
    m_stop->setStyleSheet(
        QStringLiteral("QPushButton:enabled { background: #c62828; color: white; }"));
    m_stop->setEnabled(false);
    connect(m_stop, &QPushButton::clicked, this, [this] { stopRun(StopCause::User); });
    // Space and Escape stop the run wherever the focus is.
    for (const QKeySequence key : {QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (running()) {
                stopRun(StopCause::User);
            }
        });
    }
    top->addWidget(m_stop);
    auto* info = new QVBoxLayout;
    m_now = new QLabel(QStringLiteral("Keine Messfahrt"), panel);
    m_passes = new QLabel(panel);
    m_times = new QLabel(panel);
    m_progress = new QProgressBar(panel);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    info->addWidget(m_now);
    info->addWidget(m_passes);
    info->addWidget(m_times);
    info->addWidget(m_progress);
    top->addLayout(info, 1);
    layout->addLayout(top);

    auto* controls = new QHBoxLayout;
    m_unit = new QComboBox(panel);
    m_unit->setObjectName(QStringLiteral("unit"));
    m_unit->addItems({QStringLiteral("km/h"), QStringLiteral("mph")});
    connect(m_unit, &QComboBox::currentIndexChanged, this,
            [this](int index) { setMph(index == 1); });
    controls->addWidget(new QLabel(QStringLiteral("Einheit:"), panel));
    controls->addWidget(m_unit);
    m_overlayChoice = new QComboBox(panel);
    m_overlayChoice->setObjectName(QStringLiteral("overlayChoice"));
    controls->addWidget(new QLabel(QStringLiteral("Vergleich:"), panel));
    controls->addWidget(m_overlayChoice, 1);
    auto* overlay = new QPushButton(QStringLiteral("Überlagern"), panel);
    connect(overlay, &QPushButton::clicked, this, [this] {
        const QVariant id = m_overlayChoice->currentData();
        if (id.isValid()) {
            (void)overlayRun(id.toLongLong());
        }
    });
    controls->addWidget(overlay);
    for (const auto& [label, format] :
         {std::pair{QStringLiteral("CSV…"), 0}, std::pair{QStringLiteral("PNG…"), 1},
          std::pair{QStringLiteral("SVG…"), 2}}) {
        auto* button = new QPushButton(label, panel);
        connect(button, &QPushButton::clicked, this, [this, format] {
            static const char* kFilters[] = {"CSV-Datei (*.csv)", "PNG-Bild (*.png)",
                                             "SVG-Grafik (*.svg)"};
            const QString path = QFileDialog::getSaveFileName(
                this, QStringLiteral("Exportieren"), {}, QString::fromUtf8(kFilters[format]));
            if (path.isEmpty()) {
                return;
            }
            const bool ok = format == 0   ? exportCsv(path)
                            : format == 1 ? exportPng(path)
                                          : exportSvg(path);
            setStatus(ok ? QStringLiteral("Gespeichert: ") + path
                         : QStringLiteral("Konnte nicht gespeichert werden: ") + path);
        });
        controls->addWidget(button);
    }
    layout->addLayout(controls);

    m_chart = newStyledChart(QStringLiteral("Geschwindigkeit je Fahrstufe"));
    m_xAxis = new QValueAxis;
    m_xAxis->setTitleText(QStringLiteral("Fahrstufe"));
    m_xAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_yAxis = new QValueAxis;
    m_yAxis->setLabelFormat(QStringLiteral("%.1f"));
    m_chart->addAxis(m_xAxis, Qt::AlignBottom);
    m_chart->addAxis(m_yAxis, Qt::AlignLeft);
    m_chartView = new QChartView(m_chart, panel);
    m_chartView->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(m_chartView, 2);

    m_table = new QTableWidget(0, 9, panel);
    m_table->setObjectName(QStringLiteral("results"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Richtung"), QStringLiteral("Stufe"), QStringLiteral("mm/s"),
         QStringLiteral("km/h"), QStringLiteral("mph"), QStringLiteral("Streuung %"),
         QStringLiteral("gezählt"), QStringLiteral("verworfen"), QStringLiteral("Ergebnis")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);
    rebuildCurve();
    return panel;
}

void ProfileWindow::fillLocoList() {
    m_locoList->clear();
    m_locos.clear();
    if (m_library == nullptr) {
        return;
    }
    const Fetched<std::vector<Loco>> locos = m_library->locos();
    if (!locos.ok()) {
        setStatus(QString::fromStdString(libraryErrorText(locos.error)));
        return;
    }
    m_locos = locos.value;
    for (const Loco& loco : m_locos) {
        m_locoList->addItem(locoLabel(loco));
    }
}

void ProfileWindow::fillRunList() {
    m_runList->clear();
    const int row = m_locoList->currentRow();
    if (m_library == nullptr || row < 0 || static_cast<std::size_t>(row) >= m_locos.size()) {
        return;
    }
    const Fetched<std::vector<RunSummary>> runs =
        m_library->runsOf(m_locos[static_cast<std::size_t>(row)].id);
    if (!runs.ok()) {
        setStatus(QString::fromStdString(libraryErrorText(runs.error)));
        return;
    }
    for (const RunSummary& run : runs.value) {
        auto* item = new QListWidgetItem(QString::fromStdString(runLine(run)), m_runList);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(run.id));
        item->setData(Qt::UserRole + 1, continuable(run));
    }
}

void ProfileWindow::onLocoPicked() {
    const int row = m_locoList->currentRow();
    fillRunList();
    if (row < 0 || static_cast<std::size_t>(row) >= m_locos.size() || running()) {
        return;
    }
    const Loco& loco = m_locos[static_cast<std::size_t>(row)];
    m_address->setValue(loco.address);
    m_name->setText(QString::fromStdString(loco.name));
    if (m_matchPanel != nullptr) {
        m_matchPanel->showLoco(loco);
    }
}

void ProfileWindow::refreshOverlayChoices() {
    m_overlayChoice->clear();
    if (m_library == nullptr) {
        return;
    }
    for (const Loco& loco : m_locos) {
        const Fetched<std::vector<RunSummary>> runs = m_library->runsOf(loco.id);
        for (const RunSummary& run : runs.value) {
            const QString date = QDateTime::fromMSecsSinceEpoch(run.startedAtMs)
                                     .toString(QStringLiteral("dd.MM.yyyy HH:mm"));
            m_overlayChoice->addItem(QStringLiteral("%1, %2").arg(locoLabel(loco), date),
                                     QVariant::fromValue<qlonglong>(run.id));
        }
    }
}

void ProfileWindow::presetForm(const ProfileCommandLine& line) {
    const ProfileOptions& options = line.options;
    if (line.given.count("--station") != 0) {
        m_station->setText(QString::fromStdString(stationText(options.station)));
        m_station->setCursorPosition(0); // the kind of station first, where the field is narrow
    }
    if (line.given.count("--device") != 0) {
        m_deviceCom->setValue(options.deviceCom);
    }
    const RunSettings& run = options.run;
    m_address->setValue(run.address);
    m_name->setText(fromCp1252(run.name));
    m_stepMode->setCurrentIndex(run.stepMode == profiling::StepMode::Steps28 ? 1 : 0);
    m_points->setText(QString::fromStdString(line.points));
    m_points->setCursorPosition(0);
    m_directions->setCurrentIndex(run.directions == RunDirections::Forward   ? 1
                                  : run.directions == RunDirections::Reverse ? 2
                                                                             : 0);
    m_settle->setValue(static_cast<double>(run.settleMs) / 1000.0);
    m_minPasses->setValue(run.minPasses);
    m_maxPasses->setValue(run.maxPasses);
    m_tolerance->setValue(run.tolerancePercent);
    m_stall->setValue(static_cast<double>(run.stallMs) / 1000.0);
}

void ProfileWindow::setStatus(const QString& text) {
    m_status->setText(text);
}

bool ProfileWindow::running() const {
    return m_session && !m_session->session().finished();
}

std::optional<FormRun> ProfileWindow::readForm() {
    if (m_library == nullptr) {
        setStatus(m_libraryProblem);
        return std::nullopt;
    }
    RunSettings settings;
    settings.address = m_address->value();
    settings.name = utf8ToCp1252(m_name->text().toStdString());
    settings.stepMode = m_stepMode->currentIndex() == 1 ? profiling::StepMode::Steps28
                                                        : profiling::StepMode::Steps128;
    const QString points = m_points->text().trimmed();
    if (!points.isEmpty()) {
        const StepList list = parseStepList(points.toStdString(), settings.stepMode);
        if (list.error != StepListError::None) {
            setStatus(QStringLiteral("Stufen: '%1' nicht verstanden")
                          .arg(QString::fromStdString(list.item)));
            return std::nullopt;
        }
        settings.steps = list.steps;
    }
    settings.directions = m_directions->currentIndex() == 1   ? RunDirections::Forward
                          : m_directions->currentIndex() == 2 ? RunDirections::Reverse
                                                              : RunDirections::Both;
    settings.settleMs = std::llround(m_settle->value() * 1000.0);
    settings.minPasses = m_minPasses->value();
    settings.maxPasses = m_maxPasses->value();
    settings.tolerancePercent = m_tolerance->value();
    settings.stallMs = std::llround(m_stall->value() * 1000.0);
    if (const SettingsProblem problem = checkSettings(settings); problem != SettingsProblem::None) {
        setStatus(
            problem == SettingsProblem::Passes
                ? QStringLiteral("Durchfahrten: die Mindestzahl ist größer als die Höchstzahl")
                : QStringLiteral("Eine Einstellung liegt außerhalb ihrer Grenzen"));
        return std::nullopt;
    }
    const std::optional<StationAddress> address = parseStation(m_station->text().toStdString());
    if (!address) {
        setStatus(QStringLiteral("Zentrale: z21:HOST[:PORT], dccex:COMn oder dccex:HOST[:PORT]"));
        return std::nullopt;
    }
    const Fetched<std::int64_t> loco = locoOfRun(*m_library, settings);
    if (!loco.ok()) {
        setStatus(QString::fromStdString(libraryErrorText(loco.error)));
        return std::nullopt;
    }
    return FormRun{MatchRunParts{*address, m_deviceCom->value(), settings}, loco.value};
}

bool ProfileWindow::startRun() {
    if (running() || (m_matchPanel != nullptr && m_matchPanel->running())) {
        return false;
    }
    const std::optional<FormRun> form = readForm();
    if (!form) {
        return false;
    }
    const StationAddress& station = form->parts.station;
    return launch(station, m_deviceCom->value(), form->parts.run, form->locoId,
                  [this, &form, &station] {
                      return std::make_unique<LibraryRunStore>(
                          *m_library, form->locoId, stationText(station), systemWallClockMs);
                  },
                  {});
}

bool ProfileWindow::continueRun(std::int64_t runId) {
    if (running() || (m_matchPanel != nullptr && m_matchPanel->running())) {
        return false;
    }
    if (m_library == nullptr) {
        setStatus(m_libraryProblem);
        return false;
    }
    const Fetched<StoredRun> stored = m_library->loadRun(runId);
    if (!stored.ok()) {
        setStatus(QString::fromStdString(libraryErrorText(stored.error)));
        return false;
    }
    if (stored.value.summary.measuredNow) {
        setStatus(QString::fromStdString(libraryErrorText(LibraryError::RunInUse)));
        return false;
    }
    if (!continuable(stored.value.summary)) {
        setStatus(QStringLiteral("Diese Messfahrt ist schon abgeschlossen"));
        return false;
    }
    // Where the station and the device are now is the form's; the run brings everything else.
    const std::optional<StationAddress> station = parseStation(m_station->text().toStdString());
    if (!station) {
        setStatus(QStringLiteral("Zentrale: z21:HOST[:PORT], dccex:COMn oder dccex:HOST[:PORT]"));
        return false;
    }
    return launch(
        *station, m_deviceCom->value(), stored.value.summary.settings, stored.value.summary.locoId,
        [this, runId] {
            return std::make_unique<LibraryRunStore>(
                LibraryRunStore::continuing(*m_library, runId, systemWallClockMs));
        },
        stored.value.steps);
}

bool ProfileWindow::launch(const StationAddress& where, int deviceCom, const RunSettings& settings,
                           std::int64_t locoId,
                           const std::function<std::unique_ptr<LibraryRunStore>()>& makeStore,
                           const std::vector<StepResult>& earlier) {
    // A DCC-EX over TCP may take seconds to connect; the window says so meanwhile.
    setStatus(QStringLiteral("Verbindung zur Zentrale wird aufgebaut …"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    OpenedStation station = openStation(where, m_clock.elapsed());
    QApplication::restoreOverrideCursor();
    if (!station.link) {
        setStatus(fromCp1252(station.error));
        return false;
    }
    m_session.reset();
    m_locoId = locoId;
    m_store = makeStore();
    // Only finished steps stay: the one a stopped run was cut off in is measured again.
    m_earlier = wholeRun(earlier, {});
    m_session = std::make_unique<QtProfileSession>(
        std::move(station.link), deviceCom, *m_store, settings,
        [this] { return static_cast<std::int64_t>(m_clock.elapsed()); }, m_earlier);
    connect(m_session.get(), &QtProfileSession::stepFinished, this, &ProfileWindow::onStepFinished);
    connect(m_session.get(), &QtProfileSession::ticked, this, &ProfileWindow::onTicked);
    connect(m_session.get(), &QtProfileSession::finished, this, &ProfileWindow::onFinished,
            Qt::QueuedConnection);
    m_results = m_earlier;
    rebuildCurve();
    refreshTable();
    if (!m_session->start()) {
        setStatus(fromCp1252(portNotOpenedText(deviceCom)));
        return false;
    }
    // The form is closed while the run goes on, so no field takes Space away from the Stop.
    m_settingsPanel->setEnabled(false);
    m_stop->setEnabled(true);
    m_stop->setFocus();
    setStatus(QStringLiteral("Warte auf die Zentrale …"));
    return true;
}

void ProfileWindow::stopRun(StopCause cause) {
    if (m_session) {
        m_session->requestStop(cause);
    }
    // A signal ends a matching as well.
    if (m_matchPanel != nullptr) {
        m_matchPanel->stopMatching();
    }
}

void ProfileWindow::onStepFinished() {
    m_results = wholeRun(m_earlier, m_session->session().run().results());
    rebuildCurve();
    refreshTable();
    const std::string line = progressLine(m_session->session().run(), m_session->nowMs());
    setStatus(fromCp1252(line));
}

void ProfileWindow::onTicked() {
    const ProfileRun& run = m_session->session().run();
    if (m_session->session().phase() != SessionPhase::Running) {
        return;
    }
    const RunProgress progress = run.progress(m_session->nowMs());
    m_now->setText(QStringLiteral("Stufe %1 %2 (%3 von %4)")
                       .arg(progress.step)
                       .arg(travelText(progress.travel))
                       .arg(progress.stepNumber)
                       .arg(progress.stepCount));
    m_passes->setText(QStringLiteral("Durchfahrten: %1 gezählt, %2 verworfen")
                          .arg(progress.counted)
                          .arg(progress.rejected));
    QString times =
        QStringLiteral("Laufzeit %1").arg(QString::fromStdString(durationText(progress.elapsedMs)));
    if (progress.remainingMs) {
        times += QStringLiteral(", Rest etwa %1")
                     .arg(QString::fromStdString(durationText(*progress.remainingMs)));
    }
    m_times->setText(times);
    m_progress->setRange(0, static_cast<int>(std::max<std::size_t>(progress.stepCount, 1)));
    m_progress->setValue(static_cast<int>(run.results().size()));
}

void ProfileWindow::onFinished() {
    m_settingsPanel->setEnabled(true);
    m_stop->setEnabled(false);
    const ProfileSession& session = m_session->session();
    m_results = wholeRun(m_earlier, session.run().results());
    rebuildCurve();
    refreshTable();
    switch (session.problem()) {
    case SessionProblem::None:
        break;
    case SessionProblem::DeviceNotOpened:
        setStatus(fromCp1252(portNotOpenedText(m_deviceCom->value())));
        return;
    case SessionProblem::StationUnreachable:
        setStatus(QStringLiteral("Die Zentrale antwortet nicht"));
        return;
    case SessionProblem::StoreRefused:
        setStatus(QString::fromStdString(libraryErrorText(m_store->lastError())));
        return;
    }
    if (session.run().end()) {
        const RunEnd& end = *session.run().end();
        m_now->setText(end.reason == EndReason::Completed ? QStringLiteral("Messfahrt beendet")
                                                          : fromCp1252(endText(end)));
        m_progress->setValue(m_progress->maximum() > 0 && end.reason == EndReason::Completed
                                 ? m_progress->maximum()
                                 : m_progress->value());
    }
    (void)keepScale(*m_library, m_locoId, cp1252ToUtf8(session.deviceScale()));
    fillLocoList();
    // The run's locomotive stays picked, so its runs show with how this one ended.
    for (std::size_t i = 0; i < m_locos.size(); ++i) {
        if (m_locos[i].id == m_locoId) {
            m_locoList->setCurrentRow(static_cast<int>(i));
        }
    }
    refreshOverlayChoices();
}

double ProfileWindow::speedOf(const StepResult& step) const {
    return m_mph ? step.mph : step.kmh;
}

void ProfileWindow::setMph(bool mph) {
    m_mph = mph;
    if (m_unit->currentIndex() != (mph ? 1 : 0)) {
        m_unit->setCurrentIndex(mph ? 1 : 0);
    }
    if (m_matchPanel != nullptr) {
        m_matchPanel->setMph(mph);
    }
    rebuildCurve();
}

void ProfileWindow::rebuildCurve() {
    m_chart->removeAllSeries();
    double top = 1.0;
    int highest = 1;
    const auto addSeries = [&](const QString& name, const std::vector<StepResult>& steps,
                               Travel travel, std::size_t colour, bool dashed) {
        auto* series = new QLineSeries;
        series->setName(name);
        for (const StepResult& step : steps) {
            highest = std::max(highest, step.step);
            if (step.travel == travel && step.status != StepStatus::Unfinished) {
                // A stalled step stands at 0: the dead band is part of the curve.
                const double speed = step.status == StepStatus::Ok ? speedOf(step) : 0.0;
                series->append(step.step, speed);
                top = std::max(top, speed);
            }
        }
        QPen pen(seriesColor(colour));
        pen.setWidth(2);
        if (dashed) {
            pen.setStyle(Qt::DashLine);
        }
        series->setPen(pen);
        m_chart->addSeries(series);
        series->attachAxis(m_xAxis);
        series->attachAxis(m_yAxis);
        return series;
    };
    m_forward = addSeries(QStringLiteral("Vorwärts"), m_results, Travel::Forward, 0, false);
    m_reverse = addSeries(QStringLiteral("Rückwärts"), m_results, Travel::Reverse, 1, false);
    std::size_t colour = 2;
    for (const auto& [name, steps] : m_overlays) {
        addSeries(name + QStringLiteral(" vorwärts"), steps, Travel::Forward, colour, true);
        addSeries(name + QStringLiteral(" rückwärts"), steps, Travel::Reverse, colour + 1, true);
        colour += 2;
    }
    m_xAxis->setRange(0, highest);
    m_yAxis->setRange(0, std::ceil(top * 1.1));
    m_yAxis->setTitleText(m_mph ? QStringLiteral("Geschwindigkeit in mph")
                                : QStringLiteral("Geschwindigkeit in km/h"));
}

void ProfileWindow::refreshTable() {
    m_table->setRowCount(static_cast<int>(m_results.size()));
    for (std::size_t i = 0; i < m_results.size(); ++i) {
        const StepResult& step = m_results[i];
        const bool ok = step.status == StepStatus::Ok;
        const QStringList cells = {travelText(step.travel),
                                   QString::number(step.step),
                                   ok ? number(step.mmPerS, 1) : QString(),
                                   ok ? number(step.kmh, 1) : QString(),
                                   ok ? number(step.mph, 1) : QString(),
                                   ok ? number(step.spreadPercent, 2) : QString(),
                                   QString::number(step.counted),
                                   QString::number(step.rejected),
                                   ok ? QStringLiteral("ok") : QStringLiteral("steht")};
        for (int column = 0; column < cells.size(); ++column) {
            m_table->setItem(static_cast<int>(i), column, new QTableWidgetItem(cells[column]));
        }
    }
}

bool ProfileWindow::overlayRun(std::int64_t runId) {
    if (m_library == nullptr) {
        return false;
    }
    const Fetched<StoredRun> run = m_library->loadRun(runId);
    if (!run.ok()) {
        setStatus(QString::fromStdString(libraryErrorText(run.error)));
        return false;
    }
    const QString date = QDateTime::fromMSecsSinceEpoch(run.value.summary.startedAtMs)
                             .toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    m_overlays.emplace_back(
        fromCp1252(run.value.summary.settings.name) + QStringLiteral(" ") + date, run.value.steps);
    rebuildCurve();
    return true;
}

bool ProfileWindow::exportCsv(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const std::string text = csvText(m_results);
    return file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size()) &&
           file.flush();
}

bool ProfileWindow::exportPng(const QString& path) {
    return saveChartPng(*m_chart, path);
}

bool ProfileWindow::exportSvg(const QString& path) {
    return saveChartSvg(*m_chart, path, QStringLiteral("Quendar Profil"));
}

void ProfileWindow::closeEvent(QCloseEvent* event) {
    // The stop goes out on the wire before the window lets go of the station.
    if (running()) {
        stopRun(StopCause::WindowClosed);
    }
    m_matchPanel->stopMatching();
    event->accept();
}

} // namespace quendar::profile
