#include "host/image/exif_orientation.h"

#include <cstdint>
#include <cstring>

namespace zenko {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;

class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}
  bool has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
  std::uint32_t get(std::size_t at, int bytes) const {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const std::uint32_t b = data_[at + static_cast<std::size_t>(big_ ? i : bytes - 1 - i)];
      v = (v << 8) | b;
    }
    return v;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  bool big_;
};

}  // namespace

int exifOrientation(const unsigned char* exif, std::size_t size) {
  if (size < 8) return 1;
  bool big = false;
  if (std::memcmp(exif, "MM\0*", 4) == 0) {
    big = true;
  } else if (std::memcmp(exif, "II*\0", 4) != 0) {
    return 1;
  }
  const Reader r(exif, size, big);
  const std::size_t ifd = r.get(4, 4);
  if (!r.has(ifd, 2)) return 1;
  const std::size_t entries = r.get(ifd, 2);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (!r.has(entry, 12)) return 1;
    if (r.get(entry, 2) != kOrientationTag) continue;
    const std::uint32_t type = r.get(entry + 2, 2);
    const std::uint32_t value = type == 3 ? r.get(entry + 8, 2) : type == 4 ? r.get(entry + 8, 4) : 0;
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

void applyExifOrientation(cv::Mat& image, int orientation) {
  switch (orientation) {
    case 2:
      cv::flip(image, image, 1);
      break;
    case 3:
      cv::flip(image, image, -1);
      break;
    case 4:
      cv::flip(image, image, 0);
      break;
    case 5:
      cv::transpose(image, image);
      break;
    case 6:
      cv::transpose(image, image), cv::flip(image, image, 1);
      break;
    case 7:
      cv::transpose(image, image), cv::flip(image, image, -1);
      break;
    case 8:
      cv::transpose(image, image), cv::flip(image, image, 0);
      break;
    default:
      break;
  }
}

}  // namespace zenko
