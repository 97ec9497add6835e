#pragma once
// One whole simulated layout: the locomotive, the track power, the loop with the device, and a
// station of each protocol over them, for a program or test that serves it over its lines.

#include "layout/locomotive.h"
#include "layout/loop.h"
#include "layout/stations.h"

namespace quendar::layout {

/// The parts of one layout, wired to each other. Not copyable: the parts hold references.
struct SimulatedLayout {
    /// A locomotive at `address` with the given motor on a loop of the given geometry.
    explicit SimulatedLayout(int address, LoopGeometry geometry = {}, MotorModel motor = {})
        : loco(address, motor), track(loco), loop(geometry, loco), z21(track), dccEx(track) {}
    SimulatedLayout(const SimulatedLayout&) = delete;
    SimulatedLayout& operator=(const SimulatedLayout&) = delete;

    SimulatedLoco loco;
    SimulatedTrack track;
    LayoutLoop loop;
    SimulatedZ21 z21;
    SimulatedDccEx dccEx;
};

} // namespace quendar::layout
