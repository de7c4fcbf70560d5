// Max and average pooling: windows, global and adaptive forms, and the pad modes
// (0 full: caffe-style ceil, 1 valid, 2 same-upper, 3 same-lower).
#include <algorithm>
#include <cfloat>

#include "nn/cpu/cpu_layers.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

class Pooling : public Layer {
 public:
  Pooling() { one_blob_only = true; }

  int load_param(const ParamDict& pd) override {
    type_ = pd.get(0, 0);
    kernel_w_ = pd.get(1, 0);
    stride_w_ = pd.get(2, 1);
    pad_left_ = pd.get(3, 0);
    global_ = pd.get(4, 0);
    pad_mode_ = pd.get(5, 0);
    include_pad_ = pd.get(6, 0);
    adaptive_ = pd.get(7, 0);
    out_w_ = pd.get(8, 0);
    kernel_h_ = pd.get(11, kernel_w_);
    stride_h_ = pd.get(12, stride_w_);
    pad_top_ = pd.get(13, pad_left_);
    pad_right_ = pd.get(14, pad_left_);
    pad_bottom_ = pd.get(15, pad_top_);
    out_h_ = pd.get(18, out_w_);
    if (type_ != 0 && type_ != 1) return -1;
    if (pad_mode_ < 0 || pad_mode_ > 3) return -1;
    if (global_) return 0;
    if (adaptive_) return out_w_ > 0 && out_h_ > 0 ? 0 : -1;
    if (kernel_w_ <= 0 || kernel_h_ <= 0 || stride_w_ <= 0 || stride_h_ <= 0) return -1;
    if (pad_left_ < 0 || pad_right_ < 0 || pad_top_ < 0 || pad_bottom_ < 0) return -1;
    // Bounds that keep every size computation inside int.
    const int limit = 1 << 20;
    if (kernel_w_ > limit || kernel_h_ > limit || stride_w_ > limit || stride_h_ > limit || pad_left_ > limit ||
        pad_right_ > limit || pad_top_ > limit || pad_bottom_ > limit)
      return -1;
    return 0;
  }

  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    if (bottom.dims != 3 || bottom.elemsize != 4 || bottom.elempack != 1) return -1;
    const int w = bottom.w, h = bottom.h, channels = bottom.c;
    if (global_) {
      top.create(channels);
      if (top.empty()) return -100;
      const size_t n = static_cast<size_t>(w) * h;
#pragma omp parallel for num_threads(opt.num_threads)
      for (int q = 0; q < channels; q++) {
        const float* p = bottom.channel(q);
        float acc = type_ == 0 ? -FLT_MAX : 0.f;
        for (size_t i = 0; i < n; i++) acc = type_ == 0 ? std::max(acc, p[i]) : acc + p[i];
        top[q] = type_ == 0 ? acc : acc / static_cast<float>(n);
      }
      return 0;
    }
    if (adaptive_) {
      top.create(out_w_, out_h_, channels);
      if (top.empty()) return -100;
#pragma omp parallel for num_threads(opt.num_threads)
      for (int q = 0; q < channels; q++) {
        const float* p = bottom.channel(q);
        float* out = top.channel(q);
        for (int oy = 0; oy < out_h_; oy++) {
          const int y0 = oy * h / out_h_, y1 = ((oy + 1) * h + out_h_ - 1) / out_h_;
          for (int ox = 0; ox < out_w_; ox++) {
            const int x0 = ox * w / out_w_, x1 = ((ox + 1) * w + out_w_ - 1) / out_w_;
            out[oy * out_w_ + ox] = reduce_window(p, w, x0, x1, y0, y1, (x1 - x0) * (y1 - y0));
          }
        }
      }
      return 0;
    }
    int pl = pad_left_, pr = pad_right_, pt = pad_top_, pb = pad_bottom_;
    int tail_w = 0, tail_h = 0;
    if (pad_mode_ == 0) {
      int wt = (w + pl + pr - kernel_w_) % stride_w_, ht = (h + pt + pb - kernel_h_) % stride_h_;
      if (w + pl + pr >= kernel_w_ && wt != 0) tail_w = stride_w_ - wt;
      if (h + pt + pb >= kernel_h_ && ht != 0) tail_h = stride_h_ - ht;
    } else if (pad_mode_ >= 2) {
      int wpad = kernel_w_ + (w - 1) / stride_w_ * stride_w_ - w, hpad = kernel_h_ + (h - 1) / stride_h_ * stride_h_ - h;
      wpad = std::max(wpad, 0), hpad = std::max(hpad, 0);
      pl = pad_mode_ == 2 ? wpad / 2 : wpad - wpad / 2;
      pt = pad_mode_ == 2 ? hpad / 2 : hpad - hpad / 2;
      pr = wpad - pl, pb = hpad - pt;
    }
    if (w + pl + pr + tail_w < kernel_w_ || h + pt + pb + tail_h < kernel_h_) return -1;
    const int outw = (w + pl + pr + tail_w - kernel_w_) / stride_w_ + 1;
    const int outh = (h + pt + pb + tail_h - kernel_h_) / stride_h_ + 1;
    top.create(outw, outh, channels);
    if (top.empty()) return -100;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++) {
      const float* p = bottom.channel(q);
      float* out = top.channel(q);
      for (int oy = 0; oy < outh; oy++) {
        const int wy0 = oy * stride_h_ - pt, wy1 = wy0 + kernel_h_;
        for (int ox = 0; ox < outw; ox++) {
          const int wx0 = ox * stride_w_ - pl, wx1 = wx0 + kernel_w_;
          const int x0 = std::max(wx0, 0), x1 = std::min(wx1, w), y0 = std::max(wy0, 0), y1 = std::min(wy1, h);
          int count = (x1 - x0) * (y1 - y0);
          if (include_pad_) {
            // The explicit pads count; the extra tail of full padding does not.
            count = (std::min(wx1, w + pr) - std::max(wx0, -pl)) * (std::min(wy1, h + pb) - std::max(wy0, -pt));
          }
          out[oy * outw + ox] = reduce_window(p, w, x0, x1, y0, y1, count);
        }
      }
    }
    return 0;
  }

 private:
  float reduce_window(const float* p, int w, int x0, int x1, int y0, int y1, int count) const {
    if (type_ == 0) {
      float m = -FLT_MAX;
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) m = std::max(m, p[y * w + x]);
      return m;
    }
    float s = 0.f;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) s += p[y * w + x];
    return count > 0 ? s / static_cast<float>(count) : 0.f;
  }

  int type_ = 0, kernel_w_ = 0, kernel_h_ = 0, stride_w_ = 1, stride_h_ = 1;
  int pad_left_ = 0, pad_right_ = 0, pad_top_ = 0, pad_bottom_ = 0;
  int global_ = 0, pad_mode_ = 0, include_pad_ = 0, adaptive_ = 0, out_w_ = 0, out_h_ = 0;
};

}  // namespace

Layer* create_pooling() { return new Pooling(); }

}  // namespace nn::cpu
