#include "superres/image_decode.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/image/opencv_codecs.h"

namespace zenko {

unsigned char* decode_image_opencv(const unsigned char* bytes, std::size_t length, int& width,
                                   int& height, int& channels) {
  // The decoder takes its input as one row of int columns.
  if (bytes == nullptr || length == 0 || length > static_cast<std::size_t>(INT_MAX)) return nullptr;
  cv::Mat image;
  try {
    const cv::Mat raw(1, static_cast<int>(length), CV_8UC1, const_cast<unsigned char*>(bytes));
    image = cvcodecs::imdecode(raw, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return nullptr;
  }
  // OpenCV's own pixel limit can be raised through its environment; ours cannot.
  if (image.empty() || image.type() != CV_8UC3 ||
      static_cast<std::size_t>(image.cols) * static_cast<std::size_t>(image.rows) > kMaxDecodedPixels)
    return nullptr;
  if (!image.isContinuous()) image = image.clone();
  const std::size_t size = image.total() * 3;
  auto* pixels = static_cast<unsigned char*>(std::malloc(size));
  if (pixels == nullptr) return nullptr;
  std::memcpy(pixels, image.data, size);
  width = image.cols;
  height = image.rows;
  channels = 3;
  return pixels;
}

}  // namespace zenko
