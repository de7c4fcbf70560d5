#pragma once
// A Mat seen as up to four logical axes, outermost first, as the layer
// parameters number them: 1-D [w], 2-D [h, w], 3-D [c, h, w], 4-D [c, d, h, w].
#include <cstddef>

#include "nn/mat.h"

namespace nn::cpu {

struct Shape {
  int dims = 0;
  int extent[4] = {1, 1, 1, 1};
  size_t stride[4] = {0, 0, 0, 0};  // in elements
};

Shape logical_shape(const Mat& m);
// A new float Mat of the given logical extents (outermost first).
void create_logical(Mat& m, int dims, const int* extent);
// The axes of m right-aligned to `dims` axes for broadcasting against `other`
// (extent 1 and stride 0 where missing or of extent 1). A 1-D operand whose
// length equals other's outermost axis (and not its innermost) applies per
// channel, as older converters emit it.
Shape broadcast_aligned(const Mat& m, int dims, const Shape& other);
// Axis index after wrapping a negative one; -1 when out of range.
int normalize_axis(int axis, int dims);

}  // namespace nn::cpu
