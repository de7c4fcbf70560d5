#include "host/image/image_decoder.h"

#include <climits>

#include "host/image/format_decoders.h"
#include "host/image/opencv_codecs.h"

namespace zenko {

namespace decoders {

bool withinImageBounds(std::size_t width, std::size_t height) {
  constexpr std::size_t kSide = std::size_t{1} << 20, kPixels = std::size_t{1} << 30;
  return width > 0 && height > 0 && width <= kSide && height <= kSide && width * height <= kPixels;
}

}  // namespace decoders

cv::Mat decodeColorImage(const unsigned char* bytes, std::size_t size) {
  if (bytes == nullptr || size == 0) return {};
  for (cv::Mat (*decode)(const unsigned char*, std::size_t) :
       {decoders::decodeJpeg, decoders::decodePng, decoders::decodeTiff, decoders::decodeWebp}) {
    cv::Mat image = decode(bytes, size);
    if (!image.empty()) return image;
  }
  return {};
}

cv::Mat decodeColorImageAnyFormat(const unsigned char* bytes, std::size_t size) {
  cv::Mat image = decodeColorImage(bytes, size);
  // OpenCV's decoder takes at most INT_MAX bytes.
  if (!image.empty() || size == 0 || size > static_cast<std::size_t>(INT_MAX)) return image;
  const cv::Mat raw(1, static_cast<int>(size), CV_8UC1, const_cast<unsigned char*>(bytes));
  return cvcodecs::imdecode(raw, cv::IMREAD_COLOR);
}

}  // namespace zenko
