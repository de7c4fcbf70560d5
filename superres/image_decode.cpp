#include "superres/image_decode.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include <opencv2/imgcodecs.hpp>

#include "host/image/image_file.h"

namespace zenko {
namespace {

using Pixels = std::unique_ptr<unsigned char, decltype(&std::free)>;

Pixels allocate(std::size_t size) { return Pixels(static_cast<unsigned char*>(std::malloc(size)), &std::free); }

}  // namespace

unsigned char* decode_image_opencv(const unsigned char* bytes, std::size_t length, int& width, int& height,
                                   int& channels) {
  if (bytes == nullptr || length == 0) return nullptr;
  const std::string_view encoded(reinterpret_cast<const char*>(bytes), length);
  const std::optional<ImageSize> size = boundedImageSize(encoded);
  if (!size) return nullptr;
  // The decoder writes straight into the buffer handed out: one copy of the
  // pixels, not two.
  Pixels pixels = allocate(size->pixels() * 3);
  if (!pixels) return nullptr;
  cv::Mat image(static_cast<int>(size->height), static_cast<int>(size->width), CV_8UC3, pixels.get());
  if (!decodeImageBytes(encoded, cv::IMREAD_COLOR, image) || image.type() != CV_8UC3) return nullptr;
  if (image.data != pixels.get()) {
    // Turned by its orientation tag, the picture came out in memory of its own.
    pixels = allocate(image.total() * 3);
    if (!pixels) return nullptr;
    cv::Mat copy(image.rows, image.cols, CV_8UC3, pixels.get());
    image.copyTo(copy);
  }
  width = image.cols;
  height = image.rows;
  channels = 3;
  return pixels.release();
}

}  // namespace zenko
