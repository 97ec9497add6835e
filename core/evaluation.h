#pragma once
// Where an evaluated record goes: its texts to the status lines, its digits to the panel, a valid
// measurement to the log and the statistics.

#include "core/measurement.h"
#include "core/record.h"
#include "core/ui.h"

#include <array>
#include <string_view>

namespace quendar {

/// Receives the data line of every accepted measurement.
class DataLineWriter {
public:
    virtual ~DataLineWriter() = default;
    /// Writes the data line of `measurement` if a log file is open; otherwise does nothing.
    virtual void writeDataLine(const Measurement& measurement) = 0;
};

/// Receives every accepted measurement.
class SpeedSink {
public:
    virtual ~SpeedSink() = default;
    /// Counts the speed of `measurement` if the statistics are on; otherwise does nothing.
    virtual void updateStatistics(const Measurement& measurement) = 0;
};

/// What the device protocol asks of the evaluation.
class ResultEvaluator {
public:
    virtual ~ResultEvaluator() = default;
    /// Turns a record whose check byte was verified into texts, digits, log line and statistics.
    /// Only a valid speed (a number below 1000 km/h from a known scale and method) is logged
    /// and counted.
    virtual void evaluateRecord(const MeasurementRecord& record) = 0;
    /// Puts the distance/time and speed lines back into their waiting form.
    virtual void clearResultTexts() = 0;
};

/// Speed evaluation of measurement records: shows the measurement a record holds in the status
/// lines and digit images, and hands a valid one to the log and the statistics.
class Evaluator final : public ResultEvaluator {
public:
    /// All references must outlive the evaluator.
    Evaluator(StatusLines& lines, PanelControl& panel, DataLineWriter& log, SpeedSink& statistics);

    void evaluateRecord(const MeasurementRecord& record) override;
    void clearResultTexts() override;

    /// Distance in mm of the last record evaluated; 0 before the first.
    [[nodiscard]] int lastDistance() const { return m_lastDistance; }

private:
    StatusLines& m_lines;
    PanelControl& m_panel;
    DataLineWriter& m_log;
    SpeedSink& m_statistics;
    int m_lastDistance = 0;
};

} // namespace quendar
