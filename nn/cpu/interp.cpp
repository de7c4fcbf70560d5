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
    const bool ok = read_interp_params(pd, p_);
    one_blob_only = p_.dynamic == 0;
    return ok ? 0 : -1;
  }

  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.size() != 2 || tops.size() != 1) return -1;
    return resize(bottoms[0], tops[0], bottoms[1].w, bottoms[1].h, opt);
  }

  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    int outw, outh;
    interp_output_size(p_, bottom.w, bottom.h, outw, outh);
    return resize(bottom, top, outw, outh, opt);
  }

 private:
  int resize(const Mat& bottom, Mat& top, int outw, int outh, const Option& opt) const {
    if (bottom.dims != 3 || bottom.elemsize != 4 || bottom.elempack != 1 || outw <= 0 || outh <= 0) return -1;
    if (static_cast<long long>(outw) * outh > (1LL << 31)) return -1;
    const int w = bottom.w, h = bottom.h;
    const InterpTaps taps = make_taps(p_, w, h, outw, outh);
    const std::vector<Taps>& xs = taps.x;
    const std::vector<Taps>& ys = taps.y;
    const int ntaps = p_.tap_count();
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

  InterpParams p_;
};

}  // namespace

Layer* create_interp() { return new Interp(); }

}  // namespace nn::cpu
