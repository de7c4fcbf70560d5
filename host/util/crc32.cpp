#include "host/util/crc32.h"

#include <array>

namespace zenko {
namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();

inline std::uint32_t step(std::uint32_t crc, std::uint8_t byte) { return kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

}  // namespace

std::uint32_t crc32(std::uint32_t previous, const void* data, std::size_t length) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::uint32_t crc = ~previous;
  for (; length >= 8; in += 8, length -= 8) {
    crc = step(crc, in[0]), crc = step(crc, in[1]), crc = step(crc, in[2]), crc = step(crc, in[3]);
    crc = step(crc, in[4]), crc = step(crc, in[5]), crc = step(crc, in[6]), crc = step(crc, in[7]);
  }
  for (; length > 0; ++in, --length) crc = step(crc, *in);
  return ~crc;
}

std::uint32_t crc32OrZero(std::uint32_t previous, const void* data, std::size_t length) {
  return data == nullptr ? 0 : crc32(previous, data, length);
}

}  // namespace zenko
