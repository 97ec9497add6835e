#include "profile/match_panel.h"

#include "core/measurement.h"
#include "core/text.h"
#include "matching/decoder_values.h"
#include "matching/library_match_store.h"
#include "matching/match_setup.h"
#include "matching/targets.h"
#include "profile/match_cli.h"
#include "profile/profile_window.h"
#include "viewer/speed_charts.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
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
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <map>

namespace quendar::profile {

using namespace quendar::profiling;
using matching::CvWrite;

namespace {

QString fromCp1252(const std::string& text) {
    return QString::fromStdString(cp1252ToUtf8(text));
}

} // namespace

MatchPanel::MatchPanel(LocoLibrary* library, std::function<std::optional<FormRun>()> readForm,
                       std::function<void(const QString&)> status, QWidget* parent)
    : QWidget(parent), m_library(library), m_readForm(std::move(readForm)),
      m_status(std::move(status)) {
    m_clock.start();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Anpassen"), this));
    auto* form = new QFormLayout;

    m_target = new QComboBox(this);
    m_target->setObjectName(QStringLiteral("matchTarget"));
    m_target->addItems({QStringLiteral("Gerade von Stufe 1 bis zur höchsten Stufe"),
                        QStringLiteral("Wie eine andere Lok"),
                        QStringLiteral("Stufe = Geschwindigkeit")});
    form->addRow(QStringLiteral("Ziel:"), m_target);
    m_start = new QDoubleSpinBox(this);
    m_start->setObjectName(QStringLiteral("matchStart"));
    m_start->setRange(0.0, 500.0);
    m_start->setSuffix(QStringLiteral(" km/h"));
    m_start->setValue(20.0);
    form->addRow(QStringLiteral("Start:"), m_start);
    m_top = new QDoubleSpinBox(this);
    m_top->setObjectName(QStringLiteral("matchTop"));
    m_top->setRange(1.0, 500.0);
    m_top->setSuffix(QStringLiteral(" km/h"));
    m_top->setValue(120.0);
    form->addRow(QStringLiteral("Höchstgeschwindigkeit:"), m_top);

    auto* prototypeRow = new QHBoxLayout;
    m_prototype = new QDoubleSpinBox(this);
    m_prototype->setObjectName(QStringLiteral("matchPrototype"));
    m_prototype->setRange(1.0, 500.0);
    m_prototype->setSuffix(QStringLiteral(" km/h"));
    m_prototype->setValue(100.0);
    m_scale = new QComboBox(this);
    for (const ScaleRow& row : kScaleTable) {
        m_scale->addItem(fromCp1252(std::string(row.label)));
    }
    auto* fromPrototype = new QPushButton(QStringLiteral("Übernehmen"), this);
    prototypeRow->addWidget(m_prototype);
    prototypeRow->addWidget(m_scale);
    prototypeRow->addWidget(fromPrototype);
    form->addRow(QStringLiteral("Vorbild:"), prototypeRow);
    m_band = new QLabel(this);
    form->addRow(QString(), m_band);
    // The model may run between the prototype's top speed and that times the scale's factor
    // (NEM 661); the middle of that band is the default top.
    connect(fromPrototype, &QPushButton::clicked, this, [this] {
        const std::optional<matching::SpeedBand> band =
            matching::topSpeedBand(matching::kmhOf(m_prototype->value(), unit()),
                                   static_cast<std::size_t>(m_scale->currentIndex()));
        if (!band) {
            return;
        }
        m_top->setValue(matching::speedIn(band->middleKmh, unit()));
        m_band->setText(QStringLiteral("NEM 661: %1 bis %2 %3")
                            .arg(matching::speedIn(band->lowKmh, unit()), 0, 'f', 0)
                            .arg(matching::speedIn(band->highKmh, unit()), 0, 'f', 0)
                            .arg(QString::fromLatin1(matching::unitName(unit()))));
    });

    m_otherLoco = new QComboBox(this);
    m_otherLoco->setObjectName(QStringLiteral("matchOtherLoco"));
    form->addRow(QStringLiteral("Andere Lok:"), m_otherLoco);
    m_method = new QComboBox(this);
    m_method->setObjectName(QStringLiteral("matchMethod"));
    m_method->addItems({QStringLiteral("Drei Punkte (CV 2, 6, 5)"),
                        QStringLiteral("Geschwindigkeitstabelle (CV 67–94)")});
    form->addRow(QStringLiteral("Verfahren:"), m_method);
    m_family = new QComboBox(this);
    m_family->setObjectName(QStringLiteral("matchFamily"));
    m_family->addItems({QStringLiteral("nmra"), QStringLiteral("scaled")});
    form->addRow(QStringLiteral("Decoderfamilie:"), m_family);
    m_cv29 = new QLineEdit(this);
    m_cv29->setObjectName(QStringLiteral("matchCv29"));
    m_cv29->setPlaceholderText(QStringLiteral("unbekannt"));
    form->addRow(QStringLiteral("CV 29:"), m_cv29);
    m_tableReason = new QLabel(this);
    m_tableReason->setObjectName(QStringLiteral("matchTableReason"));
    m_tableReason->setWordWrap(true);
    form->addRow(QString(), m_tableReason);
    m_rounds = new QSpinBox(this);
    m_rounds->setObjectName(QStringLiteral("matchRounds"));
    m_rounds->setRange(1, 20);
    m_rounds->setValue(4);
    form->addRow(QStringLiteral("Runden höchstens:"), m_rounds);
    layout->addLayout(form);
    connect(m_cv29, &QLineEdit::textChanged, this, [this] { refreshTableChoice(); });

    auto* buttons = new QHBoxLayout;
    m_begin = new QPushButton(QStringLiteral("Anpassen starten"), this);
    m_begin->setObjectName(QStringLiteral("matchBegin"));
    connect(m_begin, &QPushButton::clicked, this, [this] { (void)startMatching(); });
    auto* restoreButton = new QPushButton(QStringLiteral("Zurücksetzen"), this);
    restoreButton->setObjectName(QStringLiteral("matchRestore"));
    connect(restoreButton, &QPushButton::clicked, this, [this] { restore(); });
    auto* exportButton = new QPushButton(QStringLiteral("Werte exportieren"), this);
    exportButton->setObjectName(QStringLiteral("matchExport"));
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Werte exportieren"),
                                                          {}, QStringLiteral("Text (*.txt)"));
        if (!path.isEmpty()) {
            m_status(exportValues(path)
                         ? QStringLiteral("Gespeichert: ") + path
                         : QStringLiteral("Konnte nicht gespeichert werden: ") + path);
        }
    });
    buttons->addWidget(m_begin);
    buttons->addWidget(restoreButton);
    buttons->addWidget(exportButton);
    layout->addLayout(buttons);

    m_values = new QTableWidget(0, 3, this);
    m_values->setObjectName(QStringLiteral("matchValues"));
    m_values->setHorizontalHeaderLabels(
        {QStringLiteral("CV"), QStringLiteral("vorher"), QStringLiteral("neu")});
    m_values->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_values->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_values, 1);
    auto* agree = new QHBoxLayout;
    m_write = new QPushButton(QStringLiteral("Schreiben"), this);
    m_write->setObjectName(QStringLiteral("matchWrite"));
    m_write->setEnabled(false);
    connect(m_write, &QPushButton::clicked, this, [this] { writeProposed(); });
    m_decline = new QPushButton(QStringLiteral("Nicht schreiben"), this);
    m_decline->setEnabled(false);
    connect(m_decline, &QPushButton::clicked, this, [this] {
        if (m_runner) {
            m_runner->decline();
        }
    });
    agree->addWidget(m_write);
    agree->addWidget(m_decline);
    layout->addLayout(agree);

    m_roundList = new QListWidget(this);
    m_roundList->setObjectName(QStringLiteral("matchRoundList"));
    layout->addWidget(m_roundList, 1);

    m_chart = newStyledChart(QStringLiteral("Ziel, vorher und nachher"));
    m_xAxis = new QValueAxis;
    m_xAxis->setTitleText(QStringLiteral("Fahrstufe"));
    m_xAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_yAxis = new QValueAxis;
    m_yAxis->setTitleText(QStringLiteral("km/h"));
    m_chart->addAxis(m_xAxis, Qt::AlignBottom);
    m_chart->addAxis(m_yAxis, Qt::AlignLeft);
    const auto addSeries = [this](const QString& name, Qt::PenStyle style) {
        auto* series = new QLineSeries;
        series->setName(name);
        QPen pen = series->pen();
        pen.setStyle(style);
        pen.setWidth(2);
        series->setPen(pen);
        m_chart->addSeries(series);
        series->attachAxis(m_xAxis);
        series->attachAxis(m_yAxis);
        return series;
    };
    m_targetSeries = addSeries(QStringLiteral("Ziel"), Qt::DashLine);
    m_beforeSeries = addSeries(QStringLiteral("vorher"), Qt::DotLine);
    m_afterSeries = addSeries(QStringLiteral("nachher"), Qt::SolidLine);
    auto* view = new QChartView(m_chart, this);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    layout->addWidget(view, 2);

    refreshLocos();
    refreshTableChoice();
}

MatchPanel::~MatchPanel() {
    // Whatever tears the panel down, the locomotive is told to stop first.
    stopMatching();
    m_runner.reset();
}

profiling::SpeedUnit MatchPanel::unit() const {
    return m_mph ? SpeedUnit::Mph : SpeedUnit::Kmh;
}

void MatchPanel::setMph(bool mph) {
    if (mph == m_mph) {
        return;
    }
    const SpeedUnit from = unit();
    m_mph = mph;
    const QString suffix = QStringLiteral(" ") + QString::fromLatin1(matching::unitName(unit()));
    for (QDoubleSpinBox* field : {m_start, m_top, m_prototype}) {
        // A field left as converted keeps the speed it had, so switching back and forth does not
        // let the fields' rounding creep in.
        const auto kept = m_converted.find(field);
        const double kmh = kept != m_converted.end() && kept->second.first == field->value()
                               ? kept->second.second
                               : matching::kmhOf(field->value(), from);
        field->setSuffix(suffix);
        field->setValue(matching::speedIn(kmh, unit()));
        m_converted[field] = {field->value(), kmh};
    }
    m_band->clear();
    m_roundList->clear();
    if (m_runner) {
        onRound();
        const matching::MatchSession& session = m_runner->session();
        if (session.outcome() == matching::MatchOutcome::RoundsOut) {
            for (const matching::StepDistance& off : session.stepsOff()) {
                m_roundList->addItem(fromCp1252(matching::offLine(off, unit())));
            }
        }
    }
    rebuildChart();
}

void MatchPanel::showLoco(const profiling::Loco& loco) {
    m_cv29->setText(loco.cv29 ? QString::number(*loco.cv29) : QString());
}

bool MatchPanel::running() const {
    return m_runner && !m_runner->ended();
}

void MatchPanel::refreshLocos() {
    m_otherLoco->clear();
    if (m_library == nullptr) {
        return;
    }
    const Fetched<std::vector<Loco>> locos = m_library->locos();
    if (!locos.ok()) {
        return;
    }
    for (const Loco& loco : locos.value) {
        m_otherLoco->addItem(QString::fromStdString(loco.name));
    }
}

// The table needs the whole CV 29 byte; without it only three-point is offered, and why.
void MatchPanel::refreshTableChoice() {
    bool ok = false;
    const int typed = m_cv29->text().trimmed().toInt(&ok);
    const std::optional<int> cv29 =
        ok && typed >= 0 && typed <= 255 ? std::optional<int>(typed) : std::nullopt;
    const std::optional<std::string> refusal = matching::tableRefusal(cv29);
    auto* model = qobject_cast<QStandardItemModel*>(m_method->model());
    if (refusal && m_method->currentIndex() == 1) {
        m_method->setCurrentIndex(0);
    }
    if (model != nullptr) {
        if (QStandardItem* item = model->item(1)) {
            item->setEnabled(!refusal);
        }
    }
    m_tableReason->setText(refusal ? fromCp1252(*refusal) : QString());
}

bool MatchPanel::startMatching() {
    if (running() || m_library == nullptr) {
        return false;
    }
    const std::optional<FormRun> form = m_readForm();
    if (!form) {
        return false;
    }
    ProfileOptions options;
    options.station = form->parts.station;
    options.deviceCom = form->parts.deviceCom;
    options.run = form->parts.run;
    MatchOptions match;
    switch (m_target->currentIndex()) {
    case 1:
        match.target.kind = MatchTargetKind::Loco;
        match.target.locoName = utf8ToCp1252(m_otherLoco->currentText().toStdString());
        break;
    case 2:
        match.target.kind = MatchTargetKind::StepEqualsSpeed;
        break;
    default:
        match.target.kind = MatchTargetKind::Line;
        match.target.start = m_start->value();
        match.target.top = m_top->value();
        if (match.target.start >= match.target.top) {
            m_status(QStringLiteral("Der Start muss unter der Höchstgeschwindigkeit liegen"));
            return false;
        }
        break;
    }
    match.method = m_method->currentIndex() == 1 ? MatchMethod::Table : MatchMethod::ThreePoint;
    match.decoder = m_family->currentText().toStdString();
    bool ok = false;
    const int cv29 = m_cv29->text().trimmed().toInt(&ok);
    if (ok && cv29 >= 0 && cv29 <= 255) {
        match.cv29 = cv29;
    }
    match.rounds = m_rounds->value();
    match.unit = unit();
    options.match = match;

    const PreparedMatch prepared = prepareMatch(options, *m_library, form->locoId);
    if (!prepared.problem.empty()) {
        m_status(QString::fromStdString(prepared.problem));
        return false;
    }
    m_locoId = form->locoId;
    m_parts = form->parts;
    m_runner.reset();
    m_runner = std::make_unique<QtMatchRunner>(
        *m_library, form->locoId, prepared.matchingId, form->parts, prepared.settings,
        [this] { return static_cast<std::int64_t>(m_clock.elapsed()); });
    connect(m_runner.get(), &QtMatchRunner::confirming, this, &MatchPanel::onConfirming);
    connect(m_runner.get(), &QtMatchRunner::roundFinished, this, &MatchPanel::onRound);
    connect(m_runner.get(), &QtMatchRunner::finished, this, &MatchPanel::onFinished);
    m_roundList->clear();
    m_values->setRowCount(0);
    m_shown.clear();
    rebuildChart();
    m_begin->setEnabled(false);
    m_runner->start();
    m_status(QStringLiteral("Anpassen: erste Messung …"));
    return true;
}

void MatchPanel::writeProposed() {
    if (!m_runner) {
        return;
    }
    m_write->setEnabled(false);
    m_decline->setEnabled(false);
    m_runner->confirm();
}

void MatchPanel::stopMatching() {
    if (running()) {
        m_runner->requestStop(StopCause::User);
    }
}

void MatchPanel::showValues(const std::vector<CvWrite>& writes) {
    std::map<int, int> before;
    if (m_runner) {
        for (const CvWrite& write : matching::cvWrites(m_runner->session().current())) {
            before[write.cv] = write.value;
        }
    }
    m_shown = writes;
    m_values->setRowCount(static_cast<int>(writes.size()));
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const int row = static_cast<int>(i);
        const auto it = before.find(writes[i].cv);
        m_values->setItem(row, 0, new QTableWidgetItem(QString::number(writes[i].cv)));
        m_values->setItem(row, 1,
                          new QTableWidgetItem(it != before.end() ? QString::number(it->second)
                                                                  : QStringLiteral("?")));
        m_values->setItem(row, 2, new QTableWidgetItem(QString::number(writes[i].value)));
    }
}

void MatchPanel::onConfirming() {
    showValues(m_runner->session().proposedWrites());
    m_write->setEnabled(true);
    m_decline->setEnabled(true);
    m_status(QStringLiteral("Anpassen: Werte prüfen und schreiben"));
}

void MatchPanel::onRound() {
    const auto& rounds = m_runner->session().rounds();
    while (m_roundList->count() < static_cast<int>(rounds.size())) {
        const matching::MatchRound& round = rounds[static_cast<std::size_t>(m_roundList->count())];
        m_roundList->addItem(fromCp1252(matching::roundLine(round, unit())));
    }
    rebuildChart();
}

void MatchPanel::onFinished() {
    m_begin->setEnabled(true);
    m_write->setEnabled(false);
    m_decline->setEnabled(false);
    refreshLocos();
    if (!m_runner->problem().empty()) {
        m_status(QString::fromStdString(m_runner->problem()));
        return;
    }
    const matching::MatchSession& session = m_runner->session();
    showValues(matching::cvWrites(session.current()));
    switch (session.outcome().value_or(matching::MatchOutcome::Stopped)) {
    case matching::MatchOutcome::Matched:
        m_status(QStringLiteral("Angepasst: alle Prüfstufen innerhalb der Toleranz"));
        break;
    case matching::MatchOutcome::RoundsOut:
        m_status(QStringLiteral("Nicht ganz angepasst; die besten Werte sind geschrieben"));
        for (const matching::StepDistance& off : session.stepsOff()) {
            m_roundList->addItem(fromCp1252(matching::offLine(off, unit())));
        }
        break;
    case matching::MatchOutcome::Stopped:
        m_status(session.stopReason().empty() ? QStringLiteral("Anpassen angehalten")
                                              : fromCp1252(session.stopReason()));
        break;
    }
}

// Target over every step; before is the first measurement, after the last round's.
void MatchPanel::rebuildChart() {
    m_targetSeries->clear();
    m_beforeSeries->clear();
    m_afterSeries->clear();
    double top = 10.0;
    int steps = 28;
    if (m_runner) {
        const matching::MatchSession& session = m_runner->session();
        const std::vector<double>& target = session.settings().target.kmh;
        steps = static_cast<int>(target.size());
        for (std::size_t i = 0; i < target.size(); ++i) {
            const double speed = matching::speedIn(target[i], unit());
            m_targetSeries->append(static_cast<double>(i + 1), speed);
            top = std::max(top, speed);
        }
        const auto fill = [this, &top](QLineSeries* series, const matching::MatchRound& round) {
            std::vector<std::pair<int, double>> points;
            for (const StepResult& step : round.measured) {
                if (step.travel == Travel::Forward && step.status == StepStatus::Ok) {
                    points.emplace_back(step.step, matching::speedIn(step.kmh, unit()));
                }
            }
            std::sort(points.begin(), points.end());
            for (const auto& [step, speed] : points) {
                series->append(step, speed);
                top = std::max(top, speed);
            }
        };
        const auto& rounds = session.rounds();
        if (!rounds.empty()) {
            fill(m_beforeSeries, rounds.front());
        }
        if (rounds.size() > 1) {
            fill(m_afterSeries, rounds.back());
        }
    }
    m_yAxis->setTitleText(QString::fromLatin1(matching::unitName(unit())));
    m_xAxis->setRange(0, std::max(steps, 1));
    m_yAxis->setRange(0, top * 1.1);
}

// Puts back what the decoder held before the last matching that wrote anything; the values are
// kept as written, so the library knows what the decoder holds.
void MatchPanel::restore() {
    if (running() || m_library == nullptr) {
        return;
    }
    const std::optional<FormRun> form = m_readForm();
    if (!form) {
        return;
    }
    const Fetched<matching::RestorePlan> plan =
        matching::restoreLastMatching(*m_library, form->locoId);
    if (!plan.ok()) {
        m_status(QString::fromStdString(libraryErrorText(plan.error)));
        return;
    }
    if (plan.value.writes.empty()) {
        m_status(QStringLiteral("Nichts zurückzusetzen"));
        return;
    }
    StationCvWriter writer(form->parts.station,
                           [this] { return static_cast<std::int64_t>(m_clock.elapsed()); });
    std::vector<CvValue> written;
    for (const CvWrite& write : plan.value.writes) {
        if (!writer.writeCvOnMain(form->parts.run.address, write.cv, write.value)) {
            break;
        }
        written.push_back({write.cv, write.value});
    }
    writer.letGo();
    if (!written.empty()) {
        (void)m_library->addKnownCvs(form->locoId, systemWallClockMs(), CvSource::Written, written,
                                     std::nullopt);
    }
    std::vector<CvWrite> shown;
    for (const CvValue& value : written) {
        shown.push_back({value.cv, value.value});
    }
    showValues(shown);
    m_status(written.size() == plan.value.writes.size()
                 ? QStringLiteral("Zurückgesetzt")
                 : (writer.error().empty() ? QStringLiteral("Die Zentrale nahm nicht alle Werte")
                                           : fromCp1252(writer.error())));
}

bool MatchPanel::exportValues(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const std::string text = matching::exportText(m_shown);
    return file.write(text.data(), static_cast<qint64>(text.size())) ==
           static_cast<qint64>(text.size());
}

} // namespace quendar::profile
