#include "host/ipc/share_memory_header.h"

#include <cstring>

namespace zenko {

namespace {

constexpr std::size_t kHeaderSizeOffset = 4;
constexpr std::size_t kPayloadLengthOffset = 8;

std::uint32_t readLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void writeLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

ShareMemoryHeader decodeShareMemoryHeader(const std::uint8_t* bytes) {
  ShareMemoryHeader header;
  header.headerSize = readLe32(bytes + kHeaderSizeOffset);
  header.payloadLength = static_cast<std::int32_t>(readLe32(bytes + kPayloadLengthOffset));
  return header;
}

void encodeShareMemoryHeader(std::uint8_t* bytes, std::int32_t payloadLength) {
  std::memset(bytes, 0, kShareMemoryHeaderSize);
  writeLe32(bytes + kHeaderSizeOffset, kShareMemoryHeaderSize);
  writeLe32(bytes + kPayloadLengthOffset, static_cast<std::uint32_t>(payloadLength));
}

std::optional<std::size_t> validPayloadLength(const ShareMemoryHeader& header, std::size_t blockSize) {
  if (header.headerSize != kShareMemoryHeaderSize || header.payloadLength < 0) return std::nullopt;
  if (blockSize < kShareMemoryHeaderSize) return std::nullopt;
  const auto length = static_cast<std::size_t>(header.payloadLength);
  if (length > blockSize - kShareMemoryHeaderSize) return std::nullopt;
  return length;
}

}  // namespace zenko
