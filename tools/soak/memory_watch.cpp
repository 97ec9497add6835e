#include "memory_watch.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace quendar::soak {

Memory readMemory() {
    Memory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            memory.rssKiB = std::atol(line.c_str() + 6);
        } else if (line.starts_with("VmHWM:")) {
            memory.hwmKiB = std::atol(line.c_str() + 6);
        }
    }
    const struct mallinfo2 heap = mallinfo2();
    memory.heapKiB = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
    return memory;
}

MemoryWatch::MemoryWatch(int runSeconds) : m_warmUp(std::max(3.0, runSeconds * 0.1)) {}

std::optional<Memory> MemoryWatch::sample(double elapsedSeconds) {
    if (elapsedSeconds - m_lastSample < 1.0) {
        return std::nullopt;
    }
    m_lastSample = elapsedSeconds;
    const Memory memory = readMemory();
    if (m_base.rssKiB == 0 && elapsedSeconds >= m_warmUp) {
        m_base = memory;
        m_baseAt = elapsedSeconds;
    }
    if (m_base.rssKiB != 0) {
        m_peakRssKiB = std::max(m_peakRssKiB, memory.rssKiB);
        m_peakHeapKiB = std::max(m_peakHeapKiB, memory.heapKiB);
    }
    return memory;
}

void MemoryWatch::finish() {
    if (m_end.rssKiB == 0) {
        m_end = readMemory();
    }
}

} // namespace quendar::soak
