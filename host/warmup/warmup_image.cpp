#include "host/warmup/warmup_image.h"

#include <stb/stb_image.h>

namespace zenko {

namespace {
constexpr std::int32_t kType8UC3 = 16;
}  // namespace

void WarmUpPixels::Free::operator()(unsigned char* pixels) const { stbi_image_free(pixels); }

KestrelMat WarmUpPixels::record() const {
  return KestrelMat(kType8UC3, width_, height_, pixels_.get(), width_ * 3, false);
}

std::optional<WarmUpPixels> decodeWarmUpImage() {
  WarmUpPixels decoded;
  int channels = 0;
  decoded.pixels_.reset(stbi_load_from_memory(kWarmUpJpeg, static_cast<int>(kWarmUpJpegSize), &decoded.width_,
                                              &decoded.height_, &channels, 3));
  if (!decoded.pixels_) return std::nullopt;
  return decoded;
}

}  // namespace zenko
