#include "engine/memory_report.h"

#include <cstdio>
#include <optional>

#include "host/platform/process_command_line.h"
#include "host/platform/process_memory.h"
#include "host/util/text_encoding.h"

namespace zenko {
namespace {

double mebibytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1024 / 1024; }

}  // namespace

void addMemoryReport(nlohmann::json& reply) {
  const std::optional<ProcessMemoryCounters> counters = readProcessMemoryCounters();
  if (!counters) return;
  const double workingSet = mebibytes(counters->workingSetSize);
  const double peakWorkingSet = mebibytes(counters->peakWorkingSetSize);
  const double pagefile = mebibytes(counters->pagefileUsage);
  const double peakPagefile = mebibytes(counters->peakPagefileUsage);
  std::printf("\tPeakWorkingSetSize: %lf\n", peakWorkingSet);
  std::printf("\tWorkingSetSize: %lf\n", workingSet);
  std::printf("\tPagefileUsage: %lf\n", pagefile);
  std::printf("\tPeakPagefileUsage: %lf\n", peakPagefile);
  // Through the wide form, so bytes that are not UTF-8 cannot spoil the
  // reply's text.
  const std::string commandLine = wideToUtf8(acpToWide(processCommandLine().c_str()).c_str());
  reply["memory"] = {{"WorkingSetSize", workingSet}, {"PeakWorkingSetSize", peakWorkingSet},
                     {"PagefileUsage", pagefile},    {"PeakPagefileUsage", peakPagefile},
                     {"version", "release64"},       {"CommandLine", commandLine}};
}

}  // namespace zenko
