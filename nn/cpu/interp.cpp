// Interp: nearest, bilinear and bicubic resizing of every channel, to a fixed
// size, by scale factors, or to the size of a second blob.
#include <algorithm>
#include <cmath>
#include <vector>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/interp_taps.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

class Interp : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    type_ = pd.get(0, 0);
    height_scale_ = pd.get(1, 1.f);
    width_scale_ = pd.get(2, 1.f);
    output_height_ = pd.get(3, 0);
    output_width_ = pd.get(4, 0);
    dynamic_ = pd.get(5, 0);
    align_corner_ = pd.get(6, 0);
    one_blob_only = dynamic_ == 0;
    if (type_ < 1 || type_ > 3 || output_height_ < 0 || output_width_ < 0) return -1;
    if (!(height_scale_ > 0.f) || !(width_scale_ > 0.f)) return -1;
    return 0;
  }

  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.size() != 2 || tops.size() != 1) return -1;
    return resize(bottoms[0], tops[0], bottoms[1].w, bottoms[1].h, opt);
  }

  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    int outw = output_width_, outh = output_height_;
    if (outw == 0 || outh == 0) {
      outw = static_cast<int>(bottom.w * width_scale_);
      outh = static_cast<int>(bottom.h * height_scale_);
    }
    return resize(bottom, top, outw, outh, opt);
  }

 private:
  int resize(const Mat& bottom, Mat& top, int outw, int outh, const Option& opt) const {
    if (bottom.dims != 3 || bottom.elemsize != 4 || bottom.elempack != 1 || outw <= 0 || outh <= 0) return -1;
    if (static_cast<long long>(outw) * outh > (1LL << 31)) return -1;
    const int w = bottom.w, h = bottom.h;
    const bool fixed = output_width_ > 0 && output_height_ > 0;
    // The sampling ratio: from the scale factors when they define the size, else from the sizes.
    const float rw = !fixed && one_blob_only ? 1.f / width_scale_ : static_cast<float>(w) / outw;
    const float rh = !fixed && one_blob_only ? 1.f / height_scale_ : static_cast<float>(h) / outh;
    const std::vector<Taps> xs = make_taps(type_, w, outw, rw, align_corner_ != 0);
    const std::vector<Taps> ys = make_taps(type_, h, outh, rh, align_corner_ != 0);
    const int ntaps = type_ == 1 ? 1 : (type_ == 2 ? 2 : 4);
    top.create(outw, outh, bottom.c);
    if (top.empty()) return -100;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < bottom.c; q++) {
      const float* in = bottom.channel(q);
      float* out = top.channel(q);
      std::vector<float> rows(static_cast<size_t>(ntaps) * outw);
      for (int y = 0; y < outh; y++) {
        const Taps& ty = ys[y];
        // Horizontal pass for each source row this output row needs, then the vertical blend.
        for (int k = 0; k < ntaps; k++) {
          const float* src = in + static_cast<size_t>(ty.index[k]) * w;
          float* r = rows.data() + static_cast<size_t>(k) * outw;
          for (int x = 0; x < outw; x++) {
            const Taps& tx = xs[x];
            float v = 0.f;
            for (int j = 0; j < ntaps; j++) v += src[tx.index[j]] * tx.weight[j];
            r[x] = v;
          }
        }
        float* o = out + static_cast<size_t>(y) * outw;
        for (int x = 0; x < outw; x++) {
          float v = 0.f;
          for (int k = 0; k < ntaps; k++) v += rows[static_cast<size_t>(k) * outw + x] * ty.weight[k];
          o[x] = v;
        }
      }
    }
    return 0;
  }

  int type_ = 0, output_height_ = 0, output_width_ = 0, dynamic_ = 0, align_corner_ = 0;
  float height_scale_ = 1.f, width_scale_ = 1.f;
};

}  // namespace

Layer* create_interp() { return new Interp(); }

}  // namespace nn::cpu
