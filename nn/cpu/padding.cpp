// Padding of rows/columns (and channels by front/behind): constant (optionally
// per channel), replicate or reflect.
#include <algorithm>
#include <cstring>

#include "nn/cpu/cpu_layers.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

// Source index for an output index i in a padded axis of n samples; -1 means "constant".
int source_index(int i, int n, int type) {
  if (i >= 0 && i < n) return i;
  if (type == 0) return -1;
  if (type == 1) return std::clamp(i, 0, n - 1);
  if (n == 1) return 0;
  const int period = 2 * (n - 1);
  i = ((i % period) + period) % period;
  return i < n ? i : period - i;
}

class Padding : public Layer {
 public:
  Padding() { one_blob_only = true; }

  int load_param(const ParamDict& pd) override {
    top_ = pd.get(0, 0);
    bottom_ = pd.get(1, 0);
    left_ = pd.get(2, 0);
    right_ = pd.get(3, 0);
    type_ = pd.get(4, 0);
    value_ = pd.get(5, 0.f);
    per_channel_size_ = pd.get(6, 0);
    front_ = pd.get(7, 0);
    behind_ = pd.get(8, 0);
    if (type_ < 0 || type_ > 2 || per_channel_size_ < 0) return -1;
    const int limit = 1 << 20;  // keeps the output sizes inside int
    for (int pad : {top_, bottom_, left_, right_, front_, behind_})
      if (pad < 0 || pad > limit) return -1;
    return 0;
  }

  int load_model(const ModelBin& mb) override {
    if (per_channel_size_ == 0) return 0;
    per_channel_ = mb.load(per_channel_size_, 1);
    return per_channel_.empty() ? -1 : 0;
  }

  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    if (bottom.elemsize != 4 || bottom.elempack != 1 || bottom.dims == 4) return -1;
    const int w = bottom.w, h = bottom.h, c = bottom.c;
    if (type_ == 2 && (left_ >= w || right_ >= w || (bottom.dims >= 2 && (top_ >= h || bottom_ >= h)) ||
                       (bottom.dims == 3 && (front_ >= c || behind_ >= c))))
      return -1;
    const int outw = w + left_ + right_;
    const int top_pad = bottom.dims >= 2 ? top_ : 0, bottom_pad = bottom.dims >= 2 ? bottom_ : 0;
    const int outh = h + top_pad + bottom_pad;
    const int front = bottom.dims == 3 ? front_ : 0, behind = bottom.dims == 3 ? behind_ : 0;
    const int outc = c + front + behind;
    if (bottom.dims == 1)
      top.create(outw);
    else if (bottom.dims == 2)
      top.create(outw, outh);
    else
      top.create(outw, outh, outc);
    if (top.empty()) return -100;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < outc; q++) {
      float* out = top.channel(q);
      const int sq = source_index(q - front, c, type_);
      const float fill = per_channel_size_ > 0 && q < per_channel_.w ? per_channel_[q] : value_;
      if (sq < 0) {
        std::fill(out, out + static_cast<size_t>(outw) * outh, fill);
        continue;
      }
      const float* in = bottom.channel(sq);
      for (int y = 0; y < outh; y++) {
        const int sy = source_index(y - top_pad, h, type_);
        float* row = out + static_cast<size_t>(y) * outw;
        for (int x = 0; x < outw; x++) {
          const int sx = source_index(x - left_, w, type_);
          row[x] = sy < 0 || sx < 0 ? fill : in[static_cast<size_t>(sy) * w + sx];
        }
      }
    }
    return 0;
  }

 private:
  int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0, type_ = 0, per_channel_size_ = 0, front_ = 0, behind_ = 0;
  float value_ = 0.f;
  Mat per_channel_;
};

}  // namespace

Layer* create_padding() { return new Padding(); }

}  // namespace nn::cpu
