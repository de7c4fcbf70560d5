// Bilinear resize of interleaved 8-bit images, pixel centres aligned
// (the same sampling as the Interp layer's bilinear mode without align_corner).
#include <algorithm>
#include <cmath>
#include <vector>

#include "nn/mat.h"

namespace nn {

namespace {

// The two neighbouring source samples and the blend weight for one output coordinate.
struct Tap {
  int i0, i1;
  float a;  // weight of i1
};

// Maps output centres to source centres. Going from 4 to 2, outputs sample 0.5 and 2.5. Going from
// 2 to 4, output 0 lands at -0.25 and is clamped to 0, and output 3 lands past the last sample, so
// it takes sample 1 at weight 0.
std::vector<Tap> taps(int src, int dst) {
  std::vector<Tap> t(dst);
  const double scale = static_cast<double>(src) / dst;
  for (int i = 0; i < dst; i++) {
    double f = (i + 0.5) * scale - 0.5;
    if (f < 0) f = 0;
    int i0 = static_cast<int>(std::floor(f));
    float a = static_cast<float>(f - i0);
    if (i0 >= src - 1) i0 = src - 1, a = 0.f;
    t[i] = {i0, std::min(i0 + 1, src - 1), a};
  }
  return t;
}

void resize_bilinear(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h,
                     int stride, int ch) {
  // Invalid sizes or pointers return without writing anything.
  if (!src || !dst || srcw <= 0 || srch <= 0 || w <= 0 || h <= 0) return;
  const std::vector<Tap> xs = taps(srcw, w), ys = taps(srch, h);
#pragma omp parallel for
  for (int y = 0; y < h; y++) {
    const Tap& ty = ys[y];
    const unsigned char* r0 = src + static_cast<size_t>(ty.i0) * srcstride;
    const unsigned char* r1 = src + static_cast<size_t>(ty.i1) * srcstride;
    unsigned char* out = dst + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; x++) {
      const Tap& tx = xs[x];
      for (int k = 0; k < ch; k++) {
        float top = r0[tx.i0 * ch + k] * (1.f - tx.a) + r0[tx.i1 * ch + k] * tx.a;
        float bottom = r1[tx.i0 * ch + k] * (1.f - tx.a) + r1[tx.i1 * ch + k] * tx.a;
        float v = top * (1.f - ty.a) + bottom * ty.a;
        // The weights are non-negative, so v is too, and adding 0.5 before truncating rounds half
        // up.
        int i = static_cast<int>(v + 0.5f);
        out[x * ch + k] = static_cast<unsigned char>(std::clamp(i, 0, 255));
      }
    }
  }
}

}  // namespace

// Fixes the channel count for single-channel images; the c3 and c4 variants below do the same for
// 3 and 4 channels.
void resize_bilinear_c1(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h,
                        int stride) {
  resize_bilinear(src, srcw, srch, srcstride, dst, w, h, stride, 1);
}

void resize_bilinear_c3(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h,
                        int stride) {
  resize_bilinear(src, srcw, srch, srcstride, dst, w, h, stride, 3);
}

void resize_bilinear_c4(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h,
                        int stride) {
  resize_bilinear(src, srcw, srch, srcstride, dst, w, h, stride, 4);
}

}  // namespace nn
