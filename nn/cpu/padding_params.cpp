/*
 * Reads padding settings from a ParamDict and turns them into the pads and output sizes for a
 * blob. read_padding_params runs once at load: it fills every field, then rejects an unknown type,
 * a negative per-channel count or any pad outside 0..2^20. padded_extent runs on each forward for
 * the actual input shape.
 */
#include "nn/cpu/padding_params.h"

namespace nn::cpu {

bool read_padding_params(const ParamDict& pd, PaddingParams& p) {
  p.top = pd.get(0, 0);
  p.bottom = pd.get(1, 0);
  p.left = pd.get(2, 0);
  p.right = pd.get(3, 0);
  p.value = pd.get(5, 0.f);
  p.per_channel_size = pd.get(6, 0);
  p.front = pd.get(7, 0);
  p.behind = pd.get(8, 0);
  // Type is checked only after all fields are read, so a false return can still leave p partly
  // filled.
  if (!to_operation(pd.get(4, 0), PaddingType::kConstant, PaddingType::kReflect, p.type)) return false;
  if (p.per_channel_size < 0) return false;
  const int limit = 1 << 20;
  for (int pad : {p.top, p.bottom, p.left, p.right, p.front, p.behind})
    if (pad < 0 || pad > limit) return false;
  return true;
}

bool padded_extent(const PaddingParams& p, int dims, int w, int h, int c, PaddedExtent& out) {
  // A reflect pad must be smaller than its axis: with w = 4, left = 3 passes and left = 4 fails.
  // Axes the blob lacks are not checked.
  if (p.type == PaddingType::kReflect && (p.left >= w || p.right >= w || (dims >= 2 && (p.top >= h || p.bottom >= h)) ||
                                          (dims == 3 && (p.front >= c || p.behind >= c))))
    return false;
  // Pads on axes the blob lacks are zeroed, so they neither grow the output nor shift source
  // indices.
  const int bottom = dims >= 2 ? p.bottom : 0, behind = dims == 3 ? p.behind : 0;
  out.top = dims >= 2 ? p.top : 0;
  out.left = p.left;
  out.front = dims == 3 ? p.front : 0;
  // Sums are formed in long long so that fits_int can reject an extent past int instead of
  // wrapping.
  return fits_int(static_cast<long long>(w) + p.left + p.right, out.outw) &&
         fits_int(static_cast<long long>(h) + out.top + bottom, out.outh) &&
         fits_int(static_cast<long long>(c) + out.front + behind, out.outc);
}

}  // namespace nn::cpu
