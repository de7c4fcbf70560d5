#pragma once
// A stand-in upscaler network: nearest enlargement by the ratio of the two
// sizes, colour channel c raised by offsets[c] and clamped to 0..255.
#include <algorithm>
#include <array>
#include <cstddef>

#include "superres/upscale_runner.h"

namespace zenko::test {

class NearestRunner : public UpscaleRunner {
 public:
  explicit NearestRunner(std::array<int, 3> offsets = {}) : offsets_(offsets) {}

  int process(const nn::Mat& in, nn::Mat& out) const override {
    const int channels = in.elempack;
    const int scale = out.w / in.w;
    const auto* from = static_cast<const unsigned char*>(in.data);
    auto* to = static_cast<unsigned char*>(out.data);
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x)
        for (int c = 0; c < channels; ++c) {
          const int offset = c < 3 ? offsets_[c] : 0;
          const int value = from[(static_cast<std::size_t>(y / scale) * in.w + x / scale) * channels + c] + offset;
          to[(static_cast<std::size_t>(y) * out.w + x) * channels + c] =
              static_cast<unsigned char>(std::clamp(value, 0, 255));
        }
    return 0;
  }

 private:
  std::array<int, 3> offsets_;
};

}  // namespace zenko::test
