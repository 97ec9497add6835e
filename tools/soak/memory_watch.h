#pragma once
// Watches the soak run's memory: a reading after warm-up, the peaks, and one at the end.
// Linux only (/proc and glibc's mallinfo2), like the soak itself.

#include <optional>

namespace quendar::soak {

/// Resident set now and its peak, in KiB, from /proc/self/status, and the bytes malloc has
/// handed out and not got back. The resident set alone hides a leak until the leak has used up
/// the heap memory that was freed during warm-up but stays resident.
struct Memory {
    long rssKiB = 0;
    long hwmKiB = 0;
    long heapKiB = 0;
};

/// Reads the process's memory now.
[[nodiscard]] Memory readMemory();

/// Samples memory once a second; the first sample after warm-up is the base the end is
/// compared with.
class MemoryWatch {
public:
    /// Warm-up lasts a tenth of the run, at least 3 s.
    explicit MemoryWatch(int runSeconds);

    /// Takes a sample if a second has passed since the last one; returns it then.
    std::optional<Memory> sample(double elapsedSeconds);
    /// Takes the reading at the end, once; later calls keep the first.
    void finish();

    /// False when the run ended before warm-up.
    [[nodiscard]] bool hasBase() const { return m_base.rssKiB > 0; }
    [[nodiscard]] const Memory& base() const { return m_base; }
    [[nodiscard]] double baseAtSeconds() const { return m_baseAt; }
    [[nodiscard]] const Memory& end() const { return m_end; }
    /// Highest samples after warm-up.
    [[nodiscard]] long peakRssKiB() const { return m_peakRssKiB; }
    [[nodiscard]] long peakHeapKiB() const { return m_peakHeapKiB; }

private:
    double m_warmUp;
    double m_lastSample = 0.0;
    Memory m_base;
    double m_baseAt = 0.0;
    Memory m_end;
    long m_peakRssKiB = 0;
    long m_peakHeapKiB = 0;
};

} // namespace quendar::soak
