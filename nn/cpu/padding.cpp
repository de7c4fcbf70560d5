// Padding of rows/columns (and channels by front/behind): constant (optionally
// per channel), replicate or reflect.
#include <algorithm>
#include <cstring>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/padding_params.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

// Source index for an output index i in a padded axis of n samples; -1 means "constant".
int source_index(int i, int n, PaddingType type) {
  // An in-range index maps to itself whatever the type, so only pad positions reach the cases
  // below.
  if (i >= 0 && i < n) return i;
  if (type == PaddingType::kConstant) return -1;
  if (type == PaddingType::kReplicate) return std::clamp(i, 0, n - 1);
  if (n == 1) return 0;
  // Reflect folds by period 2*(n-1) without repeating the edge. With n = 4 the period is 6: i = -1
  // gives 5, then 6 - 5 = 1; i = 4 gives 6 - 4 = 2. n == 1 returns early because its period would
  // be zero.
  const int period = 2 * (n - 1);
  i = ((i % period) + period) % period;
  return i < n ? i : period - i;
}

class Padding : public Layer {
 public:
  Padding() { one_blob_only = true; }

  int load_param(const ParamDict& pd) override { return read_padding_params(pd, p_) ? kOk : kFailed; }

  int load_model(const ModelBin& mb) override {
    // With no per-channel values nothing is read from the weights, and constant fill uses
    // p_.value.
    if (p_.per_channel_size == 0) return kOk;
    per_channel_ = mb.load(p_.per_channel_size, 1);
    return per_channel_.empty() ? kFailed : kOk;
  }

  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    // Only unpacked 4-byte elements in 1 to 3 dimensions are handled.
    if (bottom.elemsize != 4 || bottom.elempack != 1 || bottom.dims == 4) return kFailed;
    const int w = bottom.w, h = bottom.h, c = bottom.c;
    PaddedExtent e;
    if (!padded_extent(p_, bottom.dims, w, h, c, e)) return kFailed;
    const int outw = e.outw, outh = e.outh, outc = e.outc;
    if (bottom.dims == 1)
      top.create(outw);
    else if (bottom.dims == 2)
      top.create(outw, outh);
    else
      top.create(outw, outh, outc);
    if (top.empty()) return kNoBlob;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < outc; q++) {
      float* out = top.channel(q);
      // The channel axis is padded the same way. A constant-padded channel has no source plane, so
      // it is filled whole and skipped.
      const int sq = source_index(q - e.front, c, p_.type);
      // Per-channel fill is indexed by output channel q. Channels past the loaded count fall back
      // to p_.value.
      const float fill = p_.per_channel_size > 0 && q < per_channel_.w ? per_channel_[q] : p_.value;
      if (sq < 0) {
        std::fill(out, out + static_cast<size_t>(outw) * outh, fill);
        continue;
      }
      const float* in = bottom.channel(sq);
      for (int y = 0; y < outh; y++) {
        const int sy = source_index(y - e.top, h, p_.type);
        float* row = out + static_cast<size_t>(y) * outw;
        for (int x = 0; x < outw; x++) {
          const int sx = source_index(x - e.left, w, p_.type);
          // Only the constant type returns -1, so fill is written only when that type has a pad in
          // either axis.
          row[x] = sy < 0 || sx < 0 ? fill : in[static_cast<size_t>(sy) * w + sx];
        }
      }
    }
    return kOk;
  }

 private:
  PaddingParams p_;
  Mat per_channel_;
};

}  // namespace

Layer* create_padding() { return new Padding(); }

}  // namespace nn::cpu
