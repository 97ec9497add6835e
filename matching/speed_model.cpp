#include "matching/speed_model.h"

#include <algorithm>

namespace quendar::matching {
namespace {

// Points closer than this are one point measured more than once.
constexpr double kSameLevel = 1.0;
// A rise from standing to moving this narrow is a jump, not a slope.
constexpr double kJump = 2.5;

struct Pool {
    double level = 0.0;
    double kmh = 0.0;
    double weight = 0.0;
};

} // namespace

void SpeedModel::add(double level, double kmh) {
    m_raw.push_back({level, std::max(kmh, 0.0)});
}

std::vector<ModelPoint> SpeedModel::curve() const {
    std::vector<ModelPoint> sorted = m_raw;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ModelPoint& a, const ModelPoint& b) { return a.level < b.level; });
    std::vector<Pool> pools;
    for (const ModelPoint& point : sorted) {
        if (!pools.empty() && point.level - pools.back().level / pools.back().weight < kSameLevel) {
            pools.back().level += point.level;
            pools.back().kmh += point.kmh;
            pools.back().weight += 1.0;
        } else {
            pools.push_back({point.level, point.kmh, 1.0});
        }
    }
    for (Pool& pool : pools) {
        pool.level /= pool.weight;
        pool.kmh /= pool.weight;
    }
    // Pool adjacent violators: a speed below the one before joins it in their weighted mean.
    std::vector<Pool> monotone;
    std::vector<std::vector<double>> levels;
    for (const Pool& pool : pools) {
        monotone.push_back(pool);
        levels.push_back({pool.level});
        while (monotone.size() > 1 && monotone[monotone.size() - 2].kmh > monotone.back().kmh) {
            Pool last = monotone.back();
            monotone.pop_back();
            Pool& before = monotone.back();
            before.kmh = (before.kmh * before.weight + last.kmh * last.weight) /
                         (before.weight + last.weight);
            before.weight += last.weight;
            std::vector<double> moved = levels.back();
            levels.pop_back();
            levels.back().insert(levels.back().end(), moved.begin(), moved.end());
        }
    }
    // A pooled block keeps each of its values, all at the block's speed.
    std::vector<ModelPoint> result;
    for (std::size_t i = 0; i < monotone.size(); ++i) {
        for (const double level : levels[i]) {
            result.push_back({level, monotone[i].kmh});
        }
    }
    return result;
}

double SpeedModel::speedAt(double level) const {
    const std::vector<ModelPoint> points = curve();
    if (points.empty()) {
        return 0.0;
    }
    ModelPoint previous{0.0, 0.0};
    bool stoodBefore = false;
    for (const ModelPoint& point : points) {
        if (level <= point.level) {
            if (point.level <= previous.level) {
                return point.kmh;
            }
            if (stoodBefore && previous.kmh <= 0.0 && point.level - previous.level <= kJump) {
                return level < point.level ? 0.0 : point.kmh;
            }
            const double fraction = (level - previous.level) / (point.level - previous.level);
            return previous.kmh + (point.kmh - previous.kmh) * std::max(fraction, 0.0);
        }
        stoodBefore = stoodBefore || point.kmh <= 0.0;
        previous = point;
    }
    return points.back().kmh;
}

Aim SpeedModel::levelFor(double kmh) const {
    const std::vector<ModelPoint> points = curve();
    if (points.empty()) {
        return {kTopLevel, Reach::Unknown};
    }
    if (kmh <= 0.0) {
        double stood = 0.0;
        for (const ModelPoint& point : points) {
            if (point.kmh <= 0.0) {
                stood = point.level;
            }
        }
        return {stood, Reach::Within};
    }
    ModelPoint previous{0.0, 0.0};
    bool stoodBefore = false;
    for (const ModelPoint& point : points) {
        if (previous.kmh < kmh && kmh <= point.kmh) {
            // A start that jumps from standing within a value or two is not a slope: the wanted
            // speed lies below the slowest the locomotive runs, and moving beats standing.
            if (stoodBefore && previous.kmh <= 0.0 && point.level - previous.level <= kJump) {
                return {point.level, Reach::Within};
            }
            const double fraction = (kmh - previous.kmh) / (point.kmh - previous.kmh);
            return {previous.level + (point.level - previous.level) * fraction, Reach::Within};
        }
        stoodBefore = stoodBefore || point.kmh <= 0.0;
        previous = point;
    }
    return {kTopLevel, topMeasured() ? Reach::Beyond : Reach::Unknown};
}

double SpeedModel::levelAlongTopSlope(double kmh) const {
    std::vector<ModelPoint> moving;
    for (const ModelPoint& point : curve()) {
        if (point.kmh > 0.0 && (moving.empty() || point.level > moving.back().level)) {
            moving.push_back(point);
        }
    }
    if (moving.size() < 2) {
        return kTopLevel;
    }
    const ModelPoint& low = moving[moving.size() - 2];
    const ModelPoint& high = moving.back();
    const double slope = (high.kmh - low.kmh) / (high.level - low.level);
    if (!(slope > 0.0)) {
        return kTopLevel;
    }
    return std::clamp(high.level + (kmh - high.kmh) / slope, high.level, kTopLevel);
}

double SpeedModel::reachKmh() const {
    return speedAt(kTopLevel);
}

bool SpeedModel::stoodBetween(double low, double high) const {
    return std::any_of(m_raw.begin(), m_raw.end(), [low, high](const ModelPoint& point) {
        return point.kmh <= 0.0 && point.level >= low && point.level < high;
    });
}

bool SpeedModel::topMeasured() const {
    return std::any_of(m_raw.begin(), m_raw.end(),
                       [](const ModelPoint& point) { return point.level >= kTopLevel - 0.5; });
}

} // namespace quendar::matching
