// WebP through libwebp, decoded straight to B, G, R (alpha dropped).
#include <webp/decode.h>

#include <cstring>

#include "host/image/format_decoders.h"

namespace zenko::decoders {

cv::Mat decodeWebp(const unsigned char* bytes, std::size_t size) {
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WEBP", 4) != 0) return {};
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK || features.has_animation ||
      !withinImageBounds(static_cast<std::size_t>(features.width), static_cast<std::size_t>(features.height)))
    return {};
  cv::Mat image(features.height, features.width, CV_8UC3);
  if (WebPDecodeBGRInto(bytes, size, image.data, image.total() * 3, static_cast<int>(image.step)) == nullptr) return {};
  return image;
}

}  // namespace zenko::decoders
