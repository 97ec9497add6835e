#pragma once
// The table of measurements of every open log: file, date, time, scale, method, distance in cm,
// time in ms, speed in km/h and in mph, numbers with a decimal comma as in the log.

#include "log/log_filter.h"
#include "log/log_reader.h"

#include <QAbstractTableModel>

#include <cstddef>
#include <utility>
#include <vector>

namespace quendar {

/// A read-only table over the measurements of the given logs.
class MeasurementModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    /// Columns, in order.
    enum Column { File, Date, Time, Scale, Method, Distance, Duration, Kmh, Mph, ColumnCount };

    /// Shows the measurements of `logs`, which the owner keeps and which must outlive the model.
    explicit MeasurementModel(const std::vector<NamedLog>& logs, QObject* parent = nullptr);

    /// Takes up the logs as they are now, after the owner changed them.
    void logsChanged();
    /// Takes up measurements added at the end of log `log`, from its `first` measurement on;
    /// rows are inserted when it is the last log, else the table is taken up anew.
    void measurementsAppended(std::size_t log, std::size_t first);
    /// The logs shown.
    [[nodiscard]] const std::vector<NamedLog>& logs() const { return m_logs; }
    /// The measurement of `row`; null outside the table.
    [[nodiscard]] const LogMeasurement* measurementAt(int row) const;
    /// The name of the log of `row`; empty outside the table.
    [[nodiscard]] std::string logNameAt(int row) const;
    /// Hidden measurements show grey; `hidden` must outlive the model (null: none).
    void setHidden(const std::set<HiddenMeasurement>* hidden) { m_hidden = hidden; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;

private:
    const std::vector<NamedLog>& m_logs;
    const std::set<HiddenMeasurement>* m_hidden = nullptr;
    /// (log, measurement) of each row.
    std::vector<std::pair<std::size_t, std::size_t>> m_rows;
};

} // namespace quendar
