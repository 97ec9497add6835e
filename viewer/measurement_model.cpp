#include "viewer/measurement_model.h"

#include "core/text.h"
#include "log/log_export.h"
#include "log/log_format.h"

#include <QColor>

namespace quendar {

MeasurementModel::MeasurementModel(const std::vector<NamedLog>& logs, QObject* parent)
    : QAbstractTableModel(parent), m_logs(logs) {
    logsChanged();
}

void MeasurementModel::logsChanged() {
    beginResetModel();
    m_rows.clear();
    for (std::size_t l = 0; l < m_logs.size(); ++l) {
        for (std::size_t m = 0; m < m_logs[l].contents.measurements.size(); ++m) {
            m_rows.emplace_back(l, m);
        }
    }
    endResetModel();
}

void MeasurementModel::measurementsAppended(std::size_t log, std::size_t first) {
    const std::size_t count = m_logs[log].contents.measurements.size();
    if (log + 1 != m_logs.size() || first > count ||
        (first > 0 && (m_rows.empty() || m_rows.back() != std::pair{log, first - 1}))) {
        logsChanged();
        return;
    }
    if (first == count) {
        return;
    }
    const int row = static_cast<int>(m_rows.size());
    beginInsertRows({}, row, row + static_cast<int>(count - first) - 1);
    for (std::size_t m = first; m < count; ++m) {
        m_rows.emplace_back(log, m);
    }
    endInsertRows();
}

const LogMeasurement* MeasurementModel::measurementAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        return nullptr;
    }
    const auto [l, m] = m_rows[static_cast<std::size_t>(row)];
    return &m_logs[l].contents.measurements[m];
}

std::string MeasurementModel::logNameAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        return {};
    }
    return m_logs[m_rows[static_cast<std::size_t>(row)].first].name;
}

int MeasurementModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int MeasurementModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MeasurementModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) {
        return {};
    }
    const auto [l, m] = m_rows[static_cast<std::size_t>(index.row())];
    const LogMeasurement& row = m_logs[l].contents.measurements[m];
    if (role == Qt::TextAlignmentRole) {
        return index.column() >= Distance ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                          : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role == Qt::ForegroundRole && m_hidden != nullptr &&
        m_hidden->count({m_logs[l].name, row.lineNumber}) != 0) {
        return QColor(Qt::gray);
    }
    if (role == Qt::ToolTipRole && index.column() == File) {
        return QStringLiteral("Zeile %1").arg(row.lineNumber);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    const auto text = [](const std::string& utf8) { return QString::fromStdString(utf8); };
    switch (index.column()) {
    case File:
        return text(m_logs[l].name);
    case Date:
        return text(logDateText(row.stamp));
    case Time:
        return text(logTimeText(row.stamp));
    case Scale:
        return text(cp1252ToUtf8(row.scale));
    case Method:
        return text(cp1252ToUtf8(row.method));
    case Distance:
        return text(formatFixed(row.distanceCm(), 1, kExportComma));
    case Duration:
        return text(formatFixed(row.timeMs, 1, kExportComma));
    case Kmh:
        return text(formatFixed(row.speedKmh, 1, kExportComma));
    case Mph:
        return text(formatFixed(kmhToMph(row.speedKmh), 1, kExportComma));
    default:
        return {};
    }
}

QVariant MeasurementModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case File:
        return QStringLiteral("Datei");
    case Date:
        return QStringLiteral("Datum");
    case Time:
        return QStringLiteral("Zeit");
    case Scale:
        return QStringLiteral("Maßstab");
    case Method:
        return QStringLiteral("Messmethode");
    case Distance:
        return QStringLiteral("Messstrecke in cm");
    case Duration:
        return QStringLiteral("Messzeit in ms");
    case Kmh:
        return QStringLiteral("km/h");
    case Mph:
        return QStringLiteral("mph");
    default:
        return {};
    }
}

} // namespace quendar
