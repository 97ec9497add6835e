#include "core/evaluation.h"

#include "core/format.h"

#include <string>

namespace quendar {

Evaluator::Evaluator(StatusLines& lines, PanelControl& panel, DataLineWriter& log,
                     SpeedSink& statistics)
    : m_lines(lines), m_panel(panel), m_log(log), m_statistics(statistics) {}

namespace {

constexpr float kMmPerCm = 10.0f; // mm to cm

constexpr std::string_view kInfoPrefix = "Ma\xDF"
                                         "stab ";
constexpr std::string_view kSeparator = "   /   ";
constexpr std::string_view kDistancePrefix = "Messstrecke   ";
constexpr std::string_view kSpeedPrefix = "Geschwindigkeit   ";
constexpr std::string_view kNoSpeed = "Geschwindigkeit   ---.-Km/h";

std::string distanceText(std::int64_t distanceMm) {
    const auto cm =
        static_cast<float>(static_cast<double>(distanceMm) / static_cast<double>(kMmPerCm));
    return formatFixed(cm, 1);
}

// A device that reports a scale or method this program has no row for gets its number shown,
// e.g. "?(12)", so the user sees what arrived instead of a wrong or empty label.
std::string unknownRow(int index) {
    return "?(" + formatInteger(index) + ")";
}

} // namespace

void Evaluator::evaluateRecord(const MeasurementRecord& record) {
    const Measurement m = measurementOf(record);
    m_lastDistance = recordDistanceMm(record);

    // An unknown scale or method names no table row: the info line shows the number the device
    // sent ("Maßstab ?(12)   /   ..." or "... /   Messmethode ?(7)"); distance and time are
    // shown as usual, but no speed is computed, logged or counted ("---.-"), and the digits
    // still follow the record.
    const std::string scaleLabel = m.scale.empty() ? unknownRow(record[kRecordScale]) : m.scale;
    const std::string methodLabel =
        m.method.empty() ? "Messmethode " + unknownRow(record[kRecordMethod]) : m.method;
    m_lines.setLineText(Line::Info, std::string(kInfoPrefix) + scaleLabel +
                                        std::string(kSeparator) + methodLabel);

    const std::string distance = distanceText(m.distanceMm);
    if (m.validity == MeasurementValidity::TimeOverflow) {
        m_lines.setLineText(Line::Measure, std::string(kDistancePrefix) + distance +
                                               "cm   /   Messzeit zu gro\xDF!");
        m_lines.setLineText(Line::Speed, "Geschwindigkeit   000.0Km/h");
    } else {
        m_lines.setLineText(Line::Measure, std::string(kDistancePrefix) + distance +
                                               "cm   /   Messzeit   " +
                                               formatFixed(static_cast<float>(m.timeMs), 1) + "ms");
        switch (m.validity) {
        case MeasurementValidity::Valid:
            m_lines.setLineText(Line::Speed, std::string(kSpeedPrefix) +
                                                 formatFixed(static_cast<float>(m.speedKmh), 1) +
                                                 "Km/h");
            m_log.writeDataLine(m);
            m_statistics.updateStatistics(m);
            break;
        case MeasurementValidity::TooFast:
            m_lines.setLineText(Line::Speed, "Geschwindigkeit zu gro\xDF!");
            break;
        case MeasurementValidity::UnknownRow: // no row, no speed
        case MeasurementValidity::NoSpeed:    // 0 mm in 0 ms: nothing to show, log or count
        case MeasurementValidity::TimeOverflow:
            m_lines.setLineText(Line::Speed, kNoSpeed);
            break;
        }
    }

    if (record[kRecordTimeOverflow] != 0) {
        m_panel.showDigitImages(kFirstDigitImage, kFirstDigitImage, kFirstDigitImage);
    } else if (record[kRecordDashes] != 0) {
        m_panel.showDigitImages(kDashImage, kDashImage, kDashImage);
    } else {
        m_panel.showDigitImages(kFirstDigitImage + record[kRecordDigit1],
                                kFirstDigitImage + record[kRecordDigit2],
                                kFirstDigitImage + record[kRecordDigit3]);
    }
}

void Evaluator::clearResultTexts() {
    m_lines.setLineText(Line::Measure, std::string(kDistancePrefix) + distanceText(m_lastDistance) +
                                           "cm   /   Messzeit   -----.-ms");
    m_lines.setLineText(Line::Speed, kNoSpeed);
}

} // namespace quendar
