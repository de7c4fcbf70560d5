#include "engine/quality/file_identity_key.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "host/platform/file_times.h"

namespace zenko {

std::string fileIdentityKey(const char* path) {
  const std::optional<FileTimes> times = fileTimes(path);
  if (!times) return path;
  const auto low = [](std::uint64_t value) { return static_cast<unsigned>(value & 0xffffffffu); };
  const auto high = [](std::uint64_t value) { return static_cast<unsigned>(value >> 32); };
  char stamp[6 * 8 + 8];
  std::snprintf(stamp, sizeof stamp, "[%x_%x_%x_%x_%x_%x]", low(times->size), high(times->size), low(times->creation),
                high(times->creation), low(times->lastWrite), high(times->lastWrite));
  return stamp + std::string(path);
}

}  // namespace zenko
