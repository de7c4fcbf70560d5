#include "nn/option.h"

#include <sched.h>

#include <thread>

namespace nn {

Option::Option() : num_threads(get_cpu_count()) {}

int get_cpu_count() {
  // The processors this process may run on (taskset, cgroup cpusets), not all the machine has.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
  unsigned n = std::thread::hardware_concurrency();
  return n ? static_cast<int>(n) : 1;
}

}  // namespace nn
