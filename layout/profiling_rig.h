#pragma once
// A profiling run wired to the simulated layout as the program wires it to a real one: the run
// drives the locomotive through the real Z21Station or DccExStation over an in-memory line to
// the layout's station, and reads the passes from the loop's device bytes, all in simulated time.

#include "layout/layout.h"
#include "profiling/loco_driver.h"
#include "profiling/profile_run.h"
#include "station/command_station.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quendar::layout {

/// The station protocols a rig speaks.
enum class StationProtocol { Z21, DccEx };

/// The line to a simulated station: what the program sends reaches the station at once; what the
/// station sends waits for deliver(), as it would wait for the next read.
class SimulatedLine : public StationTransport {
public:
    bool send(std::span<const std::uint8_t> bytes) final {
        sent.emplace_back(bytes.begin(), bytes.end());
        pass(bytes);
        return true;
    }
    std::vector<Bytes> sent; ///< everything the program sent, in order
    /// Hands what the station has sent since to `station`.
    virtual void deliver(CommandStation& station) = 0;
    virtual void shortCircuit() = 0;
    virtual void emergencyStop() = 0;
    virtual void setSilent(bool silent) = 0;

protected:
    virtual void pass(std::span<const std::uint8_t> bytes) = 0;
};

/// A line to `layout`'s station of `protocol`; the layout must outlive it.
[[nodiscard]] std::unique_ptr<SimulatedLine> lineTo(SimulatedLayout& layout,
                                                    StationProtocol protocol);

/// A run's orders as station commands for its one locomotive.
class StationLocoDriver final : public profiling::LocoDriver {
public:
    /// `station` must outlive the driver.
    StationLocoDriver(CommandStation& station, int address, StepMode mode)
        : m_station(station), m_address(address), m_mode(mode) {}
    void drive(int step, profiling::Travel travel) override;
    void stop() override;
    void emergencyStop() override;

private:
    CommandStation& m_station;
    int m_address;
    StepMode m_mode;
};

/// The station's step mode for a run's.
[[nodiscard]] StepMode stationMode(profiling::StepMode mode);

/// One layout, one station of `protocol` on it, and the profiling runs made on them one after
/// the other, ticking every 100 ms.
class ProfilingRig {
public:
    /// A layout with a locomotive at `address` on a loop of `geometry` with `motor`.
    ProfilingRig(StationProtocol protocol, LoopGeometry geometry, MotorModel motor = {},
                 int address = 3);
    ProfilingRig(const ProfilingRig&) = delete;
    ProfilingRig& operator=(const ProfilingRig&) = delete;

    /// Opens the station and takes its first answers. False: it did not open.
    [[nodiscard]] bool open();

    /// Starts a new run with `settings` into `store` (which must outlive the run); the run before,
    /// if any, must have ended. False: the run did not start.
    [[nodiscard]] bool startRun(const profiling::RunSettings& settings, profiling::RunStore& store);

    /// 100 ms on: the station, its reports, the loop, the device's bytes, the run.
    void tick();

    /// Ticks until the run has ended or the clock reaches `limitMs`.
    void runUntilEnded(std::int64_t limitMs);

    /// The run now or last; none before the first.
    [[nodiscard]] profiling::ProfileRun* run() { return m_run.get(); }

    /// What the locomotive was last told, as the station's track heard it.
    [[nodiscard]] const LocoSpeed& told() const { return layout.loco.decoder().commanded(); }

    [[nodiscard]] std::int64_t now() const { return m_now; }
    [[nodiscard]] CommandStation& station() { return *m_station; }
    [[nodiscard]] SimulatedLine& line() { return *m_line; }

    SimulatedLayout layout;

private:
    void stationSaid(const StationReport& report);
    void deviceSaid(std::uint8_t byte);
    [[nodiscard]] profiling::PassReading reading(const MeasurementRecord& record) const;

    std::unique_ptr<SimulatedLine> m_line;
    std::unique_ptr<CommandStation> m_station;
    std::unique_ptr<StationLocoDriver> m_driver;
    std::unique_ptr<profiling::ProfileRun> m_run;
    std::int64_t m_now = 0;
    std::optional<std::vector<std::uint8_t>> m_recordBytes;
    profiling::PassDirection m_direction = profiling::PassDirection::LeftToRight;
    std::int64_t m_begunAt = 0;
};

} // namespace quendar::layout
