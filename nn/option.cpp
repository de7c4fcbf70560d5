#include "nn/option.h"

#include <thread>

namespace nn {

Option::Option() : num_threads(get_cpu_count()) {}

int get_cpu_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? static_cast<int>(n) : 1;
}

}  // namespace nn
