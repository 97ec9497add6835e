#include "core/measurement.h"

#include <cmath>

namespace quendar {

const std::array<ScaleRow, 10> kScaleTable = {{{"1:22,5", 22.5f, 1.1f},
                                               {"1:32", 32.0f, 1.1f},
                                               {"1:43,5", 43.5f, 1.1f},
                                               {"1:45", 45.0f, 1.1f},
                                               {"1:64", 64.0f, 1.2f},
                                               {"1:87", 87.0f, 1.3f},
                                               {"1:120", 120.0f, 1.4f},
                                               {"1:160", 160.0f, 1.5f},
                                               {"1:220", 220.0f, 1.6f},
                                               {"1:450", 450.0f, 1.8f}}};

const std::array<std::string_view, 2> kMethodTable = {"Messung Originalgeschwindigkeit",
                                                      "Messung mit \xDC"
                                                      "berh\xF6hung nach NEM 661"};

namespace {

// Every constant of the formulas is a single-precision number; each formula is evaluated in
// double precision from these and rounded to single precision where its result is kept.
constexpr float kMmPerMsToKmh = 3.6f;  // mm/ms to km/h
constexpr float kNeutralFactor = 1.0f; // method 0: no exaggeration

} // namespace

float timeMsOfCount(std::uint32_t count) {
    return static_cast<float>(static_cast<double>(count) * static_cast<double>(kTickMs));
}

float speedKmhOf(const ScaleRow& row, int method, int distanceMm, float timeMs) {
    const float factor = method == 0 ? kNeutralFactor : row.factor;
    const double numerator = static_cast<double>(row.ratio) * static_cast<double>(distanceMm) *
                             static_cast<double>(kMmPerMsToKmh);
    const double denominator = static_cast<double>(timeMs) * static_cast<double>(factor);
    return static_cast<float>(numerator / denominator);
}

Measurement measurementOf(const MeasurementRecord& record) {
    const std::size_t scale = record[kRecordScale];
    const std::size_t method = record[kRecordMethod];
    const bool scaleKnown = scale < kScaleTable.size();
    const bool methodKnown = method < kMethodTable.size();

    Measurement m;
    if (scaleKnown) {
        m.scale = kScaleTable[scale].label;
    }
    if (methodKnown) {
        m.method = kMethodTable[method];
    }
    m.distanceMm = recordDistanceMm(record);
    if (record[kRecordTimeOverflow] != 0) {
        m.validity = MeasurementValidity::TimeOverflow;
        return m;
    }
    const float timeMs = timeMsOfCount(recordTimeCount(record));
    m.timeMs = timeMs;
    if (!scaleKnown || !methodKnown) {
        m.validity = MeasurementValidity::UnknownRow;
        return m;
    }
    const float speed =
        speedKmhOf(kScaleTable[scale], static_cast<int>(method), recordDistanceMm(record), timeMs);
    m.speedKmh = speed;
    if (std::isnan(speed)) {
        m.validity = MeasurementValidity::NoSpeed;
    } else if (speed >= kSpeedLimitKmh) {
        m.validity = MeasurementValidity::TooFast;
    } else {
        m.validity = MeasurementValidity::Valid;
    }
    return m;
}

} // namespace quendar
