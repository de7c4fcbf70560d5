#include "modelpack/model_pack_format.h"

#include <algorithm>

namespace zenko {

namespace {

template <typename T>
T getLe(const unsigned char* p) {
  T v = 0;
  for (unsigned i = 0; i < sizeof(T); i++) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
  return v;
}

template <typename T>
void putLe(T v, unsigned char* p) {
  for (unsigned i = 0; i < sizeof(T); i++) p[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * i));
}

}  // namespace

ModelPackHeader decodeModelPackHeader(const unsigned char* bytes) {
  ModelPackHeader h;
  std::copy(bytes, bytes + 8, h.magic.begin());
  h.headerSize = getLe<std::uint32_t>(bytes + 8);
  h.version = getLe<std::uint32_t>(bytes + 12);
  h.fileSize = getLe<std::uint64_t>(bytes + 16);
  h.entryCount = static_cast<std::int32_t>(getLe<std::uint32_t>(bytes + 24));
  return h;
}

void encodeModelPackHeader(const ModelPackHeader& h, unsigned char* bytes) {
  std::copy(h.magic.begin(), h.magic.end(), bytes);
  putLe(h.headerSize, bytes + 8);
  putLe(h.version, bytes + 12);
  putLe(h.fileSize, bytes + 16);
  putLe(static_cast<std::uint32_t>(h.entryCount), bytes + 24);
}

ModelPackEntry decodeModelPackEntry(const unsigned char* bytes) {
  ModelPackEntry e;
  e.recordSize = getLe<std::uint32_t>(bytes);
  e.type = getLe<std::uint32_t>(bytes + 4);
  e.reserved1 = getLe<std::uint32_t>(bytes + 8);
  e.storage = getLe<std::uint32_t>(bytes + 12);
  e.reserved2 = getLe<std::uint32_t>(bytes + 16);
  e.size = getLe<std::uint64_t>(bytes + 20);
  e.offset = getLe<std::uint64_t>(bytes + 28);
  return e;
}

void encodeModelPackEntry(const ModelPackEntry& e, unsigned char* bytes) {
  putLe(e.recordSize, bytes);
  putLe(e.type, bytes + 4);
  putLe(e.reserved1, bytes + 8);
  putLe(e.storage, bytes + 12);
  putLe(e.reserved2, bytes + 16);
  putLe(e.size, bytes + 20);
  putLe(e.offset, bytes + 28);
}

}  // namespace zenko
