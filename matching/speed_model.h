#pragma once
// What a locomotive runs at for each internal speed value of its decoder, learned only from
// measured points: the decoder's answer is neither linear nor known beforehand.

#include <vector>

namespace quendar::matching {

/// The highest internal speed value a decoder has.
inline constexpr double kTopLevel = 255.0;

/// A measured point: internal speed value and the full-size speed it gave (0: it stood).
struct ModelPoint {
    double level = 0.0;
    double kmh = 0.0;
};

/// Where a wanted speed lies against what has been measured.
enum class Reach {
    Within,  ///< between measured points
    Unknown, ///< faster than every point, and the top value has not been measured: aim at it
    Beyond,  ///< faster than the locomotive runs at the top value
};

/// The internal value to aim at for a wanted speed.
struct Aim {
    double level = 0.0;
    Reach reach = Reach::Within;
};

/// The speed over the internal value, a monotone curve through the measured points.
///
/// Points less than one value apart are taken as one (their mean), and where noise makes the
/// speeds fall with a rising value they are pooled into their mean, so the curve never falls.
/// Between points it is straight; from value 0 (standing) to the lowest point too. A rise from a
/// measured stand to moving within 2.5 values is taken as the jump it is: standing up to the
/// moving point. It is never
/// extrapolated past the highest measured speed.
class SpeedModel {
public:
    /// Adds a measured point; `kmh` 0 for a step that stood.
    void add(double level, double kmh);

    /// True until a point has been added.
    [[nodiscard]] bool empty() const { return m_raw.empty(); }

    /// The monotone curve: ascending values, speeds never falling.
    [[nodiscard]] std::vector<ModelPoint> curve() const;

    /// The speed at `level`: interpolated between points, the highest measured speed above the
    /// highest point.
    [[nodiscard]] double speedAt(double level) const;

    /// The value that gives `kmh`. 0 or less: the highest value that stood (0 if none did). Below
    /// the slowest speed it runs, where a measured stand lies at most 2.5 values under it: the
    /// value of that slowest speed, so the locomotive moves.
    /// Above the highest measured speed: the top value, Unknown unless the top value itself has
    /// been measured (then Beyond). Empty model: the top value, Unknown.
    [[nodiscard]] Aim levelFor(double kmh) const;

    /// The value that gives `kmh` above the highest measured speed, along the slope between the
    /// two highest points that moved, at most the top value; the top value where no rising slope
    /// is known. Aims a speed just beyond what was measured near it instead of at full speed.
    [[nodiscard]] double levelAlongTopSlope(double kmh) const;

    /// The speed at the top value, if it has been measured.
    [[nodiscard]] double reachKmh() const;

    /// True if the locomotive stood at a measured value from `low` up to below `high`.
    [[nodiscard]] bool stoodBetween(double low, double high) const;

    /// True once a point at the top value has been measured.
    [[nodiscard]] bool topMeasured() const;

private:
    std::vector<ModelPoint> m_raw;
};

} // namespace quendar::matching
