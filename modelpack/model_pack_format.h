#pragma once
// The model-pack file layout, shared by the reader and the pack writer.
//
// A pack is a 28-byte header, headerSize - 28 further header bytes, then for
// each entry its 36-byte record, recordSize - 36 extra bytes and its data.
// All integers are little-endian; an entry's data is read at its offset.
#include <array>
#include <cstdint>

namespace zenko {

inline constexpr char kModelPackMagic[8] = {'Q', 'U', 'O', 'M', 'O', 'D', 'E', 'L'};
inline constexpr std::uint32_t kModelPackVersion = 1;
inline constexpr std::uint32_t kModelPackHeaderBytes = 28;
inline constexpr std::uint32_t kModelPackRecordBytes = 36;

// Entry types.
inline constexpr int kJsonEntry = 0;
inline constexpr int kWeightsEntry = 1;
inline constexpr int kParamEntry = 2;

// Entry storages.
inline constexpr std::uint32_t kPlainStorage = 0;
inline constexpr std::uint32_t kScrambledStorage = 1;

struct ModelPackHeader {
  std::array<char, 8> magic{};
  std::uint32_t headerSize = 0;
  std::uint32_t version = 0;
  std::uint64_t fileSize = 0;
  std::int32_t entryCount = 0;
};

struct ModelPackEntry {
  std::uint32_t recordSize = 0;
  std::uint32_t type = 0;
  std::uint32_t reserved1 = 0;
  std::uint32_t storage = 0;
  std::uint32_t reserved2 = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

ModelPackHeader decodeModelPackHeader(const unsigned char* bytes);
void encodeModelPackHeader(const ModelPackHeader& header, unsigned char* bytes);
ModelPackEntry decodeModelPackEntry(const unsigned char* bytes);
void encodeModelPackEntry(const ModelPackEntry& entry, unsigned char* bytes);

}  // namespace zenko
