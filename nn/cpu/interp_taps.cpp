#include "nn/cpu/interp_taps.h"

#include <algorithm>
#include <cmath>

#include "nn/mat_shape.h"

namespace nn::cpu {

namespace {

// Source coordinate of output sample x.
float source_coord(int x, float ratio, bool align_corner, int in, int out) {
  if (align_corner) return out > 1 ? x * static_cast<float>(in - 1) / (out - 1) : 0.f;
  return (x + 0.5f) * ratio - 0.5f;
}

// Nearest takes one tap, bilinear two, bicubic four; ratio is the source step
// per output sample.
std::vector<Taps> axis_taps(InterpResizeType type, int in, int out, float ratio, bool align_corner) {
  std::vector<Taps> taps(out);
  for (int x = 0; x < out; x++) {
    Taps& t = taps[x];
    if (type == InterpResizeType::kNearest) {
      int sx = std::min(static_cast<int>(std::floor(x * ratio)), in - 1);
      t = {{sx, sx, sx, sx}, {1.f, 0.f, 0.f, 0.f}};
    } else if (type == InterpResizeType::kBilinear) {
      float f = source_coord(x, ratio, align_corner, in, out);
      if (f < 0.f) f = 0.f;
      int s0 = static_cast<int>(std::floor(f));
      float a = f - s0;
      if (s0 >= in - 1) s0 = in - 1, a = 0.f;
      int s1 = std::min(s0 + 1, in - 1);
      t = {{s0, s1, s1, s1}, {1.f - a, a, 0.f, 0.f}};
    } else {
      float f = source_coord(x, ratio, align_corner, in, out);
      int s = static_cast<int>(std::floor(f));
      float a = f - s;
      // Cubic convolution with A = -0.75.
      const float A = -0.75f;
      float x0 = 1.f + a, x1 = a, x2 = 1.f - a, x3 = 2.f - a;
      t.weight[0] = ((A * x0 - 5 * A) * x0 + 8 * A) * x0 - 4 * A;
      t.weight[1] = ((A + 2) * x1 - (A + 3)) * x1 * x1 + 1;
      t.weight[2] = ((A + 2) * x2 - (A + 3)) * x2 * x2 + 1;
      t.weight[3] = ((A * x3 - 5 * A) * x3 + 8 * A) * x3 - 4 * A;
      for (int k = 0; k < 4; k++) t.index[k] = std::clamp(s - 1 + k, 0, in - 1);
    }
  }
  return taps;
}

}  // namespace

bool read_interp_params(const ParamDict& pd, InterpParams& p) {
  p.height_scale = pd.get(1, 1.f);
  p.width_scale = pd.get(2, 1.f);
  p.output_height = pd.get(3, 0);
  p.output_width = pd.get(4, 0);
  p.dynamic = pd.get(5, 0);
  p.align_corner = pd.get(6, 0);
  if (!to_operation(pd.get(0, 0), InterpResizeType::kNearest, InterpResizeType::kBicubic, p.type)) return false;
  if (p.output_height < 0 || p.output_width < 0) return false;
  return p.height_scale > 0.f && p.width_scale > 0.f;
}

bool interp_output_size(const InterpParams& p, int w, int h, int& outw, int& outh) {
  outw = p.output_width, outh = p.output_height;
  if (outw > 0 && outh > 0) return true;
  // Truncated as the format does; a float past int has no int value to convert to.
  const float scaled_w = w * p.width_scale, scaled_h = h * p.height_scale;
  return fits_int(static_cast<long long>(std::min(scaled_w, 4e9f)), outw) &&
         fits_int(static_cast<long long>(std::min(scaled_h, 4e9f)), outh);
}

InterpTaps make_taps(const InterpParams& p, int w, int h, int outw, int outh) {
  const bool fixed = p.output_width > 0 && p.output_height > 0;
  // The sampling ratio: from the scale factors when they define the size, else from the sizes.
  const float rw = !fixed && !p.dynamic ? 1.f / p.width_scale : static_cast<float>(w) / outw;
  const float rh = !fixed && !p.dynamic ? 1.f / p.height_scale : static_cast<float>(h) / outh;
  return {axis_taps(p.type, w, outw, rw, p.align_corner != 0), axis_taps(p.type, h, outh, rh, p.align_corner != 0)};
}

}  // namespace nn::cpu
