#include "host/platform/process_memory.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

namespace zenko {
namespace {

// The kernel keeps no peak of private memory: the peak is the largest value
// this process has read.
std::atomic<std::uint64_t> peakPagefile{0};

std::uint64_t raisePeak(std::uint64_t current) {
  std::uint64_t peak = peakPagefile.load();
  while (peak < current && !peakPagefile.compare_exchange_weak(peak, current)) {
  }
  return peak < current ? current : peak;
}

}  // namespace

std::optional<ProcessMemoryCounters> readProcessMemoryCounters() {
  std::ifstream status("/proc/self/status");
  if (!status) return std::nullopt;
  struct Field {
    const char* name;
    std::optional<std::uint64_t> kib;
  } fields[] = {{"VmRSS:", {}}, {"VmHWM:", {}}, {"RssAnon:", {}}, {"VmSwap:", {}}};
  for (std::string line; std::getline(status, line);) {
    for (Field& field : fields) {
      if (!line.starts_with(field.name)) continue;
      std::istringstream value(line.substr(std::char_traits<char>::length(field.name)));
      std::uint64_t kib = 0;
      if (value >> kib) field.kib = kib;
    }
  }
  for (const Field& field : fields) {
    if (!field.kib) return std::nullopt;
  }
  ProcessMemoryCounters counters;
  counters.workingSetSize = *fields[0].kib * 1024;
  counters.peakWorkingSetSize = *fields[1].kib * 1024;
  counters.pagefileUsage = (*fields[2].kib + *fields[3].kib) * 1024;
  counters.peakPagefileUsage = raisePeak(counters.pagefileUsage);
  return counters;
}

}  // namespace zenko
