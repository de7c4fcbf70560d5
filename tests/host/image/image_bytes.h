#pragma once
// Bytes for hand-made image headers, and real image files whose headers
// declare another size.
#include <cstdint>
#include <string>

namespace zenko::test {

// `value` as `width` bytes, most significant first (be) or last (le).
inline std::string be(std::uint64_t value, int width) {
  std::string bytes(static_cast<std::size_t>(width), '\0');
  for (int i = width - 1; i >= 0; --i, value >>= 8)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
  return bytes;
}
inline std::string le(std::uint64_t value, int width) {
  std::string bytes(static_cast<std::size_t>(width), '\0');
  for (int i = 0; i < width; ++i, value >>= 8) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
  return bytes;
}

}  // namespace zenko::test
