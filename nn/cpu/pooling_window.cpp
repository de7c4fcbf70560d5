#include "nn/cpu/pooling_window.h"

#include "nn/cpu/conv_common.h"

namespace nn::cpu {

bool read_pooling_params(const ParamDict& pd, PoolingParams& p) {
  p.type = pd.get(0, 0);
  p.kernel_w = pd.get(1, 0);
  p.stride_w = pd.get(2, 1);
  p.pad_left = pd.get(3, 0);
  p.global = pd.get(4, 0);
  p.pad_mode = pd.get(5, 0);
  p.include_pad = pd.get(6, 0);
  p.adaptive = pd.get(7, 0);
  p.out_w = pd.get(8, 0);
  p.kernel_h = pd.get(11, p.kernel_w);
  p.stride_h = pd.get(12, p.stride_w);
  p.pad_top = pd.get(13, p.pad_left);
  p.pad_right = pd.get(14, p.pad_left);
  p.pad_bottom = pd.get(15, p.pad_top);
  p.out_h = pd.get(18, p.out_w);
  if (p.type != 0 && p.type != 1) return false;
  if (p.pad_mode < 0 || p.pad_mode > 3) return false;
  if (p.global) return true;
  if (p.adaptive) return p.out_w > 0 && p.out_h > 0;
  if (p.kernel_w <= 0 || p.kernel_h <= 0 || p.stride_w <= 0 || p.stride_h <= 0) return false;
  if (p.pad_left < 0 || p.pad_right < 0 || p.pad_top < 0 || p.pad_bottom < 0) return false;
  // Bounds that keep every size computation inside int.
  const int limit = 1 << 20;
  return p.kernel_w <= limit && p.kernel_h <= limit && p.stride_w <= limit && p.stride_h <= limit &&
         p.pad_left <= limit && p.pad_right <= limit && p.pad_top <= limit && p.pad_bottom <= limit;
}

bool pooling_window(const PoolingParams& p, int w, int h, PoolingWindow& out) {
  int pl = p.pad_left, pr = p.pad_right, pt = p.pad_top, pb = p.pad_bottom;
  int tail_w = 0, tail_h = 0;
  if (p.pad_mode == 0) {
    const int wt = (w + pl + pr - p.kernel_w) % p.stride_w, ht = (h + pt + pb - p.kernel_h) % p.stride_h;
    if (w + pl + pr >= p.kernel_w && wt != 0) tail_w = p.stride_w - wt;
    if (h + pt + pb >= p.kernel_h && ht != 0) tail_h = p.stride_h - ht;
  } else if (p.pad_mode >= 2) {
    // The "same" rule of convolutions: mode 2 puts the odd pixel after, mode 3 before.
    const int same = p.pad_mode == 2 ? -233 : -234;
    resolve_same_padding(w, p.kernel_w, p.stride_w, same, 0, pl, pr);
    resolve_same_padding(h, p.kernel_h, p.stride_h, same, 0, pt, pb);
  }
  if (w + pl + pr + tail_w < p.kernel_w || h + pt + pb + tail_h < p.kernel_h) return false;
  out.pad_left = pl, out.pad_right = pr, out.pad_top = pt, out.pad_bottom = pb;
  out.outw = (w + pl + pr + tail_w - p.kernel_w) / p.stride_w + 1;
  out.outh = (h + pt + pb + tail_h - p.kernel_h) / p.stride_h + 1;
  return true;
}

}  // namespace nn::cpu
