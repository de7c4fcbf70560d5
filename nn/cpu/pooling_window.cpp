/*
 * Reads pooling settings and derives the windowed form's pads and output size. read_pooling_params
 * fills and validates the fields once. pooling_window then maps them to the input size on each
 * forward: the same modes take their pads from the convolution rule, and full mode widens an axis
 * so the last window fits.
 */
#include "nn/cpu/pooling_window.h"

#include <cstdint>

#include "nn/cpu/conv_common.h"

namespace nn::cpu {

bool read_pooling_params(const ParamDict& pd, PoolingParams& p) {
  p.kernel_w = pd.get(1, 0);
  p.stride_w = pd.get(2, 1);
  p.pad_left = pd.get(3, 0);
  p.global = pd.get(4, 0);
  p.include_pad = pd.get(6, 0);
  p.adaptive = pd.get(7, 0);
  p.out_w = pd.get(8, 0);
  // The height-side keys default to the width-side ones. Only key 1 = 3 gives a 3x3 kernel;
  // pad_right copies pad_left and pad_bottom copies pad_top.
  p.kernel_h = pd.get(11, p.kernel_w);
  p.stride_h = pd.get(12, p.stride_w);
  p.pad_top = pd.get(13, p.pad_left);
  p.pad_right = pd.get(14, p.pad_left);
  p.pad_bottom = pd.get(15, p.pad_top);
  p.out_h = pd.get(18, p.out_w);
  if (!to_operation(pd.get(0, 0), PoolingType::kMax, PoolingType::kAverage, p.type)) return false;
  if (!to_operation(pd.get(5, 0), PoolingPadMode::kFull, PoolingPadMode::kSameLower, p.pad_mode)) return false;
  // Global skips every kernel check, and adaptive needs only positive output sizes.
  if (p.global) return true;
  if (p.adaptive) return p.out_w > 0 && p.out_h > 0;
  if (p.kernel_w <= 0 || p.kernel_h <= 0 || p.stride_w <= 0 || p.stride_h <= 0) return false;
  if (p.pad_left < 0 || p.pad_right < 0 || p.pad_top < 0 || p.pad_bottom < 0) return false;
  // Bounds that keep every size computation inside int.
  const int limit = 1 << 20;
  return p.kernel_w <= limit && p.kernel_h <= limit && p.stride_w <= limit && p.stride_h <= limit &&
         p.pad_left <= limit && p.pad_right <= limit && p.pad_top <= limit && p.pad_bottom <= limit;
}

namespace {

// The padded size of one axis, with the tail that full padding adds so that
// the last window starts inside.
long long padded_size(int size, int before, int after, int kernel, int stride, bool full) {
  const long long padded = static_cast<long long>(size) + before + after;
  // Example: size 6, pads 1 and 1, kernel 3, stride 2 gives padded 8 and rest 1. Full mode makes
  // it 9 and 4 outputs; otherwise it stays 8 with 3 outputs.
  const long long rest = padded >= kernel ? (padded - kernel) % stride : 0;
  return full && rest != 0 ? padded + stride - rest : padded;
}

}  // namespace

bool pooling_window(const PoolingParams& p, int w, int h, PoolingWindow& out) {
  out = PoolingWindow();
  if (p.adaptive) {
    // Window edges are ((o + 1) * size + out - 1) / out.
    out.outw = p.out_w, out.outh = p.out_h;
    // Bounds (size + 1) * out, which covers the (o + 1) * size + out - 1 edge sums in the adaptive
    // loop.
    return (static_cast<long long>(w) + 1) * p.out_w <= INT32_MAX &&
           (static_cast<long long>(h) + 1) * p.out_h <= INT32_MAX;
  }
  int pl = p.pad_left, pr = p.pad_right, pt = p.pad_top, pb = p.pad_bottom;
  if (p.pad_mode == PoolingPadMode::kSameUpper || p.pad_mode == PoolingPadMode::kSameLower) {
    // The "same" rule of convolutions.
    const int same = p.pad_mode == PoolingPadMode::kSameUpper ? kPadSameUpper : kPadSameLower;
    // The explicit pads are handed to resolve_same_padding with the axis size, kernel and stride.
    resolve_same_padding(w, p.kernel_w, p.stride_w, same, 0, pl, pr);
    resolve_same_padding(h, p.kernel_h, p.stride_h, same, 0, pt, pb);
  }
  const bool full = p.pad_mode == PoolingPadMode::kFull;
  const long long padded_w = padded_size(w, pl, pr, p.kernel_w, p.stride_w, full);
  const long long padded_h = padded_size(h, pt, pb, p.kernel_h, p.stride_h, full);
  // A kernel wider than the padded axis leaves no window and is rejected.
  if (padded_w < p.kernel_w || padded_h < p.kernel_h || padded_w > INT32_MAX || padded_h > INT32_MAX) return false;
  out.pad_left = pl, out.pad_right = pr, out.pad_top = pt, out.pad_bottom = pb;
  // Windows start every stride along the padded axis, so 9 padded, kernel 3, stride 2 gives (9 -
  // 3) / 2 + 1 = 4.
  out.outw = static_cast<int>((padded_w - p.kernel_w) / p.stride_w + 1);
  out.outh = static_cast<int>((padded_h - p.kernel_h) / p.stride_h + 1);
  return true;
}

}  // namespace nn::cpu
