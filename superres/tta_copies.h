#pragma once
// The eight flipped and transposed copies of a tile that test-time
// augmentation runs. Copy k of a W x H tile holds source pixel (x, y) at:
//   0 (x, y)   1 (W-1-x, y)   2 (W-1-x, H-1-y)   3 (x, H-1-y)
// and, transposed (H wide, W high), at column, row:
//   4 (y, x)   5 (H-1-y, x)   6 (H-1-y, W-1-x)   7 (y, W-1-x)
// The GPU shaders use the same table.
#include <cstddef>

#include "nn/mat.h"

namespace zenko {

inline constexpr int kTtaCopies = 8;

// Where copy k keeps source pixel (x, y), as an index into one of its planes.
inline size_t tta_index(int k, int x, int y, int W, int H) {
  switch (k) {
    case 0:
      return static_cast<size_t>(y) * W + x;
    case 1:
      return static_cast<size_t>(y) * W + (W - 1 - x);
    case 2:
      return static_cast<size_t>(H - 1 - y) * W + (W - 1 - x);
    case 3:
      return static_cast<size_t>(H - 1 - y) * W + x;
    case 4:
      return static_cast<size_t>(x) * H + y;
    case 5:
      return static_cast<size_t>(x) * H + (H - 1 - y);
    case 6:
      return static_cast<size_t>(W - 1 - x) * H + (H - 1 - y);
    default:
      return static_cast<size_t>(W - 1 - x) * H + y;
  }
}

// Copy k of a planar float tile (w x h x c); empty when out of memory.
nn::Mat tta_copy(const nn::Mat& tile, int k);

// 0.125 x the sum over the eight copies' planes c at the inverse positions of
// (x, y); copies[0] is W x H.
float tta_mean(const nn::Mat* copies, int c, int x, int y);

}  // namespace zenko
