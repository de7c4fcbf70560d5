#include "superres/truncated_pixels.h"

#include <cmath>

namespace zenko {

void store_truncated_bgr(const nn::Mat& planes, unsigned char* dst, int stride) {
  const int channels = planes.c;
  for (int c = 0; c < channels; ++c) {
    const float* src = planes.channel(c);
    const int byte = c < 3 ? 2 - c : c;
    for (int y = 0; y < planes.h; ++y) {
      unsigned char* row = dst + static_cast<size_t>(y) * stride;
      for (int x = 0; x < planes.w; ++x) {
        const float v = std::floor(src[static_cast<size_t>(y) * planes.w + x]);
        // Written so that NaN gives 0.
        row[static_cast<size_t>(x) * channels + byte] = static_cast<unsigned char>(v >= 255.f ? 255.f
                                                                                   : v > 0.f  ? v
                                                                                              : 0.f);
      }
    }
  }
}

}  // namespace zenko
