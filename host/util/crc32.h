#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial and final
// value complemented), with chaining over several buffers.
#include <cstddef>
#include <cstdint>

namespace zenko {

// The CRC of the data that gave `previous` followed by `length` bytes of
// `data`; 0 as `previous` starts a new CRC.
std::uint32_t crc32(std::uint32_t previous, const void* data, std::size_t length);

// As crc32, but 0 when `data` is null.
std::uint32_t crc32OrZero(std::uint32_t previous, const void* data, std::size_t length);

}  // namespace zenko
