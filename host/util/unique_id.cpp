#include "host/util/unique_id.h"

#include <sys/random.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

namespace zenko {

std::string newUuidString() {
  unsigned char b[16];
  if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
    // No kernel randomness: a time-seeded generator still gives distinct ids.
    std::mt19937_64 gen(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    for (unsigned char& x : b) x = static_cast<unsigned char>(gen());
  }
  const std::uint32_t data1 = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  const unsigned data2 = b[4] | b[5] << 8;
  const unsigned data3 = ((b[6] | b[7] << 8) & 0x0FFF) | 0x4000;  // version 4
  b[8] = (b[8] & 0x3F) | 0x80;                                    // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(data1),
                data2, data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

}  // namespace zenko
