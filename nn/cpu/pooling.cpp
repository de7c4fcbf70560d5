// Max and average pooling: windows, global and adaptive forms, and the pad modes
// of PoolingPadMode.
#include <algorithm>
#include <cfloat>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/pooling_window.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

class Pooling : public Layer {
 public:
  Pooling() {
    one_blob_only = true;
    support_packing = true;
  }

  int load_param(const ParamDict& pd) override { return read_pooling_params(pd, p_) ? kOk : kFailed; }

  // Any element pack: lane l of channel block q is channel q * pack + l; the
  // windowed forms keep the input's layout, the global one gives plain values.
  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    const int pack = bottom.elempack;
    // Each lane must be one 4-byte float.
    if (bottom.dims != 3 || bottom.elemsize != 4u * pack) return kFailed;
    // The global form ignores kernel, stride and pads and sets its own output shape.
    if (p_.global) return forward_global(bottom, top, opt);
    PoolingWindow win;
    if (!pooling_window(p_, bottom.w, bottom.h, win)) return kFailed;
    // The output keeps the input's element size and pack, so plane() finds the same lane in both.
    top.create(win.outw, win.outh, bottom.c, bottom.elemsize, pack);
    if (top.empty()) return kNoBlob;
    if (p_.adaptive)
      forward_adaptive(bottom, top, opt);
    else
      forward_windows(bottom, win, top, opt);
    return kOk;
  }

 private:
  // The first value of channel ch; its pixels follow `pack` floats apart.
  static const float* plane(const Mat& m, int ch) {
    // Channel ch lives in block ch / pack at lane ch % pack. With pack 4, channel 6 is block 1,
    // lane 2.
    return static_cast<const float*>(m.channel(ch / m.elempack).data) + ch % m.elempack;
  }
  static float* plane(Mat& m, int ch) { return static_cast<float*>(m.channel(ch / m.elempack).data) + ch % m.elempack; }

  int forward_global(const Mat& bottom, Mat& top, const Option& opt) const {
    const int pack = bottom.elempack, channels = bottom.c * pack;
    // The global output is a plain 1-D vector with one value per unpacked channel.
    top.create(channels);
    if (top.empty()) return kNoBlob;
    const size_t n = static_cast<size_t>(bottom.w) * bottom.h;
    const bool max = p_.type == PoolingType::kMax;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int ch = 0; ch < channels; ch++) {
      const float* p = plane(bottom, ch);
      float acc = max ? -FLT_MAX : 0.f;
      for (size_t i = 0; i < n; i++) acc = max ? std::max(acc, p[i * pack]) : acc + p[i * pack];
      // Average divides by the full plane size n.
      top[ch] = max ? acc : acc / static_cast<float>(n);
    }
    return kOk;
  }

  void forward_adaptive(const Mat& bottom, Mat& top, const Option& opt) const {
    const int pack = bottom.elempack, channels = bottom.c * pack, w = bottom.w, h = bottom.h;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int ch = 0; ch < channels; ch++) {
      const float* p = plane(bottom, ch);
      float* out = plane(top, ch);
      for (int oy = 0; oy < p_.out_h; oy++) {
        // Starts round down and ends round up, so windows cover the input and may overlap. With h
        // = 5 and out_h = 3 the rows are [0,2), [1,4), [3,5).
        const int y0 = oy * h / p_.out_h, y1 = ((oy + 1) * h + p_.out_h - 1) / p_.out_h;
        for (int ox = 0; ox < p_.out_w; ox++) {
          const int x0 = ox * w / p_.out_w, x1 = ((ox + 1) * w + p_.out_w - 1) / p_.out_w;
          // Adaptive averages divide by the window's own area, since no pads exist in this form.
          out[(oy * p_.out_w + ox) * pack] =
              reduce_window(p, w, pack, x0, x1, y0, y1, static_cast<long long>(x1 - x0) * (y1 - y0));
        }
      }
    }
  }

  void forward_windows(const Mat& bottom, const PoolingWindow& win, Mat& top, const Option& opt) const {
    const int pack = bottom.elempack, channels = bottom.c * pack, w = bottom.w, h = bottom.h;
    const int outw = win.outw, outh = win.outh;
    const int pl = win.pad_left, pr = win.pad_right, pt = win.pad_top, pb = win.pad_bottom;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int ch = 0; ch < channels; ch++) {
      const float* p = plane(bottom, ch);
      float* out = plane(top, ch);
      for (int oy = 0; oy < outh; oy++) {
        // Windows are placed in unpadded coordinates, so wy0 can be negative when a top pad is
        // present.
        const int wy0 = oy * p_.stride_h - pt, wy1 = wy0 + p_.kernel_h;
        for (int ox = 0; ox < outw; ox++) {
          const int wx0 = ox * p_.stride_w - pl, wx1 = wx0 + p_.kernel_w;
          // Clipping to the input leaves only real elements. Pads add nothing to a max or a sum.
          const int x0 = std::max(wx0, 0), x1 = std::min(wx1, w), y0 = std::max(wy0, 0), y1 = std::min(wy1, h);
          long long count = static_cast<long long>(x1 - x0) * (y1 - y0);
          if (p_.include_pad) {
            // The explicit pads count; the extra tail of full padding does not.
            count = static_cast<long long>(std::min(wx1, w + pr) - std::max(wx0, -pl)) *
                    (std::min(wy1, h + pb) - std::max(wy0, -pt));
          }
          out[(oy * outw + ox) * pack] = reduce_window(p, w, pack, x0, x1, y0, y1, count);
        }
      }
    }
  }

  float reduce_window(const float* p, int w, int pack, int x0, int x1, int y0, int y1, long long count) const {
    if (p_.type == PoolingType::kMax) {
      float m = -FLT_MAX;
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) m = std::max(m, p[static_cast<size_t>(y * w + x) * pack]);
      return m;
    }
    float s = 0.f;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) s += p[static_cast<size_t>(y * w + x) * pack];
    // A window with no counted element yields 0 rather than dividing by zero.
    return count > 0 ? s / static_cast<float>(count) : 0.f;
  }

  PoolingParams p_;
};

}  // namespace

Layer* create_pooling() { return new Pooling(); }

}  // namespace nn::cpu
