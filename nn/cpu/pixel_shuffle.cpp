// PixelShuffle (depth to space). Mode 0 reads channel (c * r + sy) * r + sx,
// mode 1 reads channel (sy * r + sx) * outc + c.
#include "nn/cpu/cpu_layers.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

class PixelShuffle : public Layer {
 public:
  PixelShuffle() { one_blob_only = true; }
  int load_param(const ParamDict& pd) override {
    r_ = pd.get(0, 1);
    mode_ = pd.get(1, 0);
    return r_ > 0 && r_ <= 64 && (mode_ == 0 || mode_ == 1) ? 0 : -1;
  }
  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    if (bottom.dims != 3 || bottom.elemsize != 4 || bottom.elempack != 1 || bottom.c % (r_ * r_) != 0) return -1;
    const int w = bottom.w, h = bottom.h, outc = bottom.c / (r_ * r_), outw = w * r_;
    top.create(outw, h * r_, outc);
    if (top.empty()) return -100;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int p = 0; p < outc; p++)
      for (int sy = 0; sy < r_; sy++)
        for (int sx = 0; sx < r_; sx++) {
          const int q = mode_ == 0 ? (p * r_ + sy) * r_ + sx : (sy * r_ + sx) * outc + p;
          const float* in = bottom.channel(q);
          float* out = top.channel(p);
          for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) out[(y * r_ + sy) * outw + x * r_ + sx] = in[y * w + x];
        }
    return 0;
  }

 private:
  int r_ = 1, mode_ = 0;
};

}  // namespace

Layer* create_pixel_shuffle() { return new PixelShuffle(); }

}  // namespace nn::cpu
