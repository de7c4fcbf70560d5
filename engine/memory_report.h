#pragma once
// The report of the process's memory that the engine service adds to the
// replies of its image and quality jobs.
#include <nlohmann/json.hpp>

namespace zenko {

// Prints the four sizes in MiB, one tab-led line each, and stores the
// report under "memory" in `reply`: "WorkingSetSize", "PeakWorkingSetSize",
// "PagefileUsage", "PeakPagefileUsage" (MiB), "version" and "CommandLine".
// Nothing is printed or stored when the counters cannot be read.
void addMemoryReport(nlohmann::json& reply);

}  // namespace zenko
