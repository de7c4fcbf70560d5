#pragma once
// The 32-byte header at the start of a shared-memory image block, little-
// endian: bytes 4-7 the header size (32), bytes 8-11 the payload length
// (signed 32-bit); the other bytes are zero when written and never read.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zenko {

inline constexpr std::size_t kShareMemoryHeaderSize = 32;

struct ShareMemoryHeader {
  std::uint32_t headerSize = 0;
  std::int32_t payloadLength = 0;
};

// Reads the header from its kShareMemoryHeaderSize bytes.
ShareMemoryHeader decodeShareMemoryHeader(const std::uint8_t* bytes);

// Writes a header for `payloadLength` bytes (at most INT32_MAX) into
// kShareMemoryHeaderSize bytes.
void encodeShareMemoryHeader(std::uint8_t* bytes, std::int32_t payloadLength);

// The payload length a header announces when it is valid for a block of
// `blockSize` readable bytes: header size 32, length not negative and within
// the block after the header. Nothing otherwise.
std::optional<std::size_t> validPayloadLength(const ShareMemoryHeader& header, std::size_t blockSize);

}  // namespace zenko
