#include "host/util/clock.h"

#include <chrono>

namespace zenko {

double nowMs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double, std::milli>(since).count();
}

}  // namespace zenko
