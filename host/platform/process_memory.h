#pragma once
// The process's memory counters, under the names the parent application
// knows them by (the Windows process memory counters).
#include <cstdint>
#include <optional>

namespace zenko {

// Bytes.
struct ProcessMemoryCounters {
  std::uint64_t workingSetSize = 0;      // resident now (VmRSS)
  std::uint64_t peakWorkingSetSize = 0;  // resident at most (VmHWM)
  std::uint64_t pagefileUsage = 0;       // private memory now: anonymous resident plus swapped (RssAnon + VmSwap)
  std::uint64_t peakPagefileUsage = 0;   // the largest pagefileUsage read so far in this process
};

// Nothing when /proc/self/status cannot be read or lacks a counter.
std::optional<ProcessMemoryCounters> readProcessMemoryCounters();

}  // namespace zenko
