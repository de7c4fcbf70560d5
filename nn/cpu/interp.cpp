// Interp: nearest, bilinear and bicubic resizing of every channel, to a fixed
// size, by scale factors, or to the size of a second blob.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/interp_taps.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

// One source row resized along x into r: xs.size() pixels of pack lanes.
inline void resize_row(const float* src, const std::vector<Taps>& xs, int ntaps, int pack, float* r) {
  const int outw = static_cast<int>(xs.size());
  for (int x = 0; x < outw; x++) {
    const Taps& tx = xs[x];
    for (int l = 0; l < pack; l++) {
      float v = 0.f;
      for (int j = 0; j < ntaps; j++) v += src[static_cast<size_t>(tx.index[j]) * pack + l] * tx.weight[j];
      r[static_cast<size_t>(x) * pack + l] = v;
    }
  }
}

class Interp : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    const bool ok = read_interp_params(pd, p_);
    one_blob_only = p_.dynamic == 0;
    support_packing = true;
    return ok ? kOk : kFailed;
  }

  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.size() != 2 || tops.size() != 1) return kFailed;
    return resize(bottoms[0], tops[0], bottoms[1].w, bottoms[1].h, opt);
  }

  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    int outw, outh;
    if (!interp_output_size(p_, bottom.w, bottom.h, outw, outh)) return kFailed;
    return resize(bottom, top, outw, outh, opt);
  }

 private:
  // Any element pack: the output keeps the input's layout, each pixel's lanes
  // resized alike.
  int resize(const Mat& bottom, Mat& top, int outw, int outh, const Option& opt) const {
    const int pack = bottom.elempack;
    if (bottom.dims != 3 || bottom.elemsize != 4u * pack || outw <= 0 || outh <= 0) return kFailed;
    // The output first: its shape is checked there, before the taps are sized by it.
    top.create(outw, outh, bottom.c, bottom.elemsize, pack);
    if (top.empty()) return kNoBlob;
    const int w = bottom.w, h = bottom.h;
    const InterpTaps taps = make_taps(p_, w, h, outw, outh);
    const std::vector<Taps>& xs = taps.x;
    const std::vector<Taps>& ys = taps.y;
    const int ntaps = p_.tap_count();
    const size_t in_row = static_cast<size_t>(w) * pack, out_row = static_cast<size_t>(outw) * pack;
    // One job per output row: a few blocked channels still share out over every thread.
    const long long jobs = static_cast<long long>(bottom.c) * outh;
    // An exception must not leave the parallel region: a thread without its
    // rows fails the layer instead of ending the process.
    std::atomic<bool> out_of_memory{false};
#pragma omp parallel num_threads(opt.num_threads)
    {
      std::vector<float> rows;
      try {
        rows.resize(ntaps > 1 ? static_cast<size_t>(ntaps) * out_row : 0);
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
#pragma omp for
      for (long long job = 0; job < jobs; job++) {
        if (out_of_memory) continue;
        const int q = static_cast<int>(job / outh), y = static_cast<int>(job % outh);
        const float* in = bottom.channel(q);
        float* o = static_cast<float*>(top.channel(q).data) + static_cast<size_t>(y) * out_row;
        const Taps& ty = ys[y];
        if (ntaps == 1) {
          const float* src = in + static_cast<size_t>(ty.index[0]) * in_row;
          for (int x = 0; x < outw; x++)
            std::copy_n(src + static_cast<size_t>(xs[x].index[0]) * pack, pack, o + static_cast<size_t>(x) * pack);
          continue;
        }
        // Horizontal pass for each source row this output row needs, then the vertical blend.
        for (int k = 0; k < ntaps; k++)
          resize_row(in + static_cast<size_t>(ty.index[k]) * in_row, xs, ntaps, pack,
                     rows.data() + static_cast<size_t>(k) * out_row);
        for (size_t i = 0; i < out_row; i++) {
          float v = 0.f;
          for (int k = 0; k < ntaps; k++) v += rows[static_cast<size_t>(k) * out_row + i] * ty.weight[k];
          o[i] = v;
        }
      }
    }
    return out_of_memory ? kNoBlob : kOk;
  }

  InterpParams p_;
};

}  // namespace

Layer* create_interp() { return new Interp(); }

}  // namespace nn::cpu
