#include "superres/tta_copies.h"

namespace zenko {

nn::Mat tta_copy(const nn::Mat& tile, int k) {
  const int W = tile.w, H = tile.h;
  nn::Mat copy = k < 4 ? nn::Mat(W, H, tile.c) : nn::Mat(H, W, tile.c);
  if (copy.empty()) return copy;
  for (int c = 0; c < tile.c; ++c) {
    const float* src = tile.channel(c);
    float* dst = copy.channel(c);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) dst[tta_index(k, x, y, W, H)] = src[static_cast<size_t>(y) * W + x];
  }
  return copy;
}

float tta_mean(const nn::Mat* copies, int c, int x, int y) {
  const int W = copies[0].w, H = copies[0].h;
  float sum = 0.f;
  for (int k = 0; k < kTtaCopies; ++k) sum += static_cast<const float*>(copies[k].channel(c))[tta_index(k, x, y, W, H)];
  return sum * 0.125f;
}

}  // namespace zenko
