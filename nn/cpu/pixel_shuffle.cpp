// PixelShuffle (depth to space), in either channel order of PixelShuffleMode.
#include "nn/cpu/cpu_layers.h"
#include "nn/layer.h"
#include "nn/operation_types.h"

namespace nn::cpu {

namespace {

class PixelShuffle : public Layer {
 public:
  PixelShuffle() {
    one_blob_only = true;
    support_packing = true;
  }
  int load_param(const ParamDict& pd) override {
    r_ = pd.get(0, 1);
    const bool known =
        to_operation(pd.get(1, 0), PixelShuffleMode::kChannelMajor, PixelShuffleMode::kBlockMajor, mode_);
    return r_ > 0 && r_ <= 64 && known ? kOk : kFailed;
  }
  // Any element pack in (channel q is lane q % pack of group q / pack),
  // plain planes out.
  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    const int pack = bottom.elempack, channels = bottom.c * pack;
    if (bottom.dims != 3 || bottom.elemsize != 4u * pack || channels % (r_ * r_) != 0) return kFailed;
    const int w = bottom.w, h = bottom.h, outc = channels / (r_ * r_), outw = w * r_;
    top.create(outw, h * r_, outc);
    if (top.empty()) return kNoBlob;
      // One output row per job: each reads r rows of its inputs' pixels in order.
#pragma omp parallel for num_threads(opt.num_threads) collapse(2)
    for (int p = 0; p < outc; p++)
      for (int oy = 0; oy < h * r_; oy++) {
        const int y = oy / r_, sy = oy % r_;
        float* out = top.channel(p).row(oy);
        for (int sx = 0; sx < r_; sx++) {
          const int q = mode_ == PixelShuffleMode::kChannelMajor ? (p * r_ + sy) * r_ + sx : (sy * r_ + sx) * outc + p;
          const float* in =
              static_cast<const float*>(bottom.channel(q / pack)) + static_cast<size_t>(y) * w * pack + q % pack;
          for (int x = 0; x < w; x++) out[x * r_ + sx] = in[static_cast<size_t>(x) * pack];
        }
      }
    return kOk;
  }

 private:
  int r_ = 1;
  PixelShuffleMode mode_ = PixelShuffleMode::kChannelMajor;
};

}  // namespace

Layer* create_pixel_shuffle() { return new PixelShuffle(); }

}  // namespace nn::cpu
