#include "nn/model_bin.h"

#include <cstring>

namespace nn {

namespace {

constexpr uint32_t kTagFloat16 = 0x01306B47;
constexpr uint32_t kTagInt8 = 0x000D4B38;
constexpr uint32_t kTagFloat32 = 0x0002C056;
constexpr uint32_t kTagBfloat16 = 0x01348B83;

size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

}  // namespace

Mat ModelBin::load(int w, int h, int type) const {
  if (blob_values({w, h}) == 0) return Mat();
  Mat m = load(w * h, type);
  return m.empty() ? m : m.reshape(w, h);
}

Mat ModelBin::load(int w, int h, int c, int type) const {
  if (blob_values({w, h, c}) == 0) return Mat();
  Mat m = load(w * h * c, type);
  return m.empty() ? m : m.reshape(w, h, c);
}

bool ModelBinFromDataReader::read_exact(void* buf, size_t size) const {
  // Refuse before allocating or reading when the source is known to be shorter.
  if (size > dr_.remaining()) return false;
  return dr_.read(buf, size) == size;
}

Mat ModelBinFromDataReader::load(int w, int type) const {
  if (w <= 0) return Mat();
  if (type == 1) return read_floats(w);
  if (type != 0) return Mat();
  uint32_t tag;
  if (!read_exact(&tag, 4)) return Mat();
  if (tag == kTagFloat16 || tag == kTagBfloat16) return read_halves(w, tag == kTagBfloat16);
  if (tag == kTagInt8) return read_int8(w);
  if (tag == 0 || tag == kTagFloat32) return read_floats(w);
  return read_table_indexed(w);
}

Mat ModelBinFromDataReader::read_floats(int w) const {
  const size_t n = static_cast<size_t>(w);
  if (n * 4 > dr_.remaining()) return Mat();
  Mat m(w);
  return read_exact(m.data, n * 4) ? m : Mat();
}

Mat ModelBinFromDataReader::read_halves(int w, bool bfloat16) const {
  const size_t n = static_cast<size_t>(w);
  std::vector<unsigned short> half(align4(n * 2) / 2);
  if (align4(n * 2) > dr_.remaining() || !read_exact(half.data(), align4(n * 2))) return Mat();
  if (!bfloat16) return Mat::from_float16(half.data(), w);
  Mat m(w);
  for (size_t i = 0; i < n; i++) {
    uint32_t bits = static_cast<uint32_t>(half[i]) << 16;
    std::memcpy(&m[i], &bits, 4);
  }
  return m;
}

Mat ModelBinFromDataReader::read_int8(int w) const {
  const size_t n = static_cast<size_t>(w);
  if (align4(n) > dr_.remaining()) return Mat();
  Mat m(w, size_t(1));
  std::vector<unsigned char> raw(align4(n));
  if (!read_exact(raw.data(), raw.size())) return Mat();
  std::memcpy(m.data, raw.data(), n);
  return m;
}

// Any other tag: a 256-entry table of floats followed by one byte index per weight.
Mat ModelBinFromDataReader::read_table_indexed(int w) const {
  const size_t n = static_cast<size_t>(w);
  float table[256];
  if (!read_exact(table, sizeof table)) return Mat();
  if (align4(n) > dr_.remaining()) return Mat();
  std::vector<unsigned char> index(align4(n));
  if (!read_exact(index.data(), index.size())) return Mat();
  Mat m(w);
  for (size_t i = 0; i < n; i++) m[i] = table[index[i]];
  return m;
}

Mat ModelBinFromMatArray::load(int /*w*/, int /*type*/) const {
  if (!weights_) return Mat();
  Mat m = *weights_;
  weights_++;
  return m;
}

}  // namespace nn
