#pragma once
// A Mat (or VkMat) seen as up to four logical axes, outermost first, as the layer
// parameters number them: 1-D [w], 2-D [h, w], 3-D [c, h, w], 4-D [c, d, h, w].
#include <cstddef>
#include <vector>

#include "nn/mat.h"

namespace nn::cpu {

struct Shape {
  int dims = 0;
  int extent[4] = {1, 1, 1, 1};
  size_t stride[4] = {0, 0, 0, 0};  // in elements
};

Shape logical_shape(const MatShape& m);
// A new float Mat of the given logical extents (outermost first).
void create_logical(Mat& m, int dims, const int* extent);
// Two operands broadcast against each other: both aligned to `dims` axes
// (extent 1 and stride 0 where missing or of extent 1) and the result's
// extents. A lower-rank operand lines up with the other's outermost axes
// ([c] per channel, [h, c] per row of each channel); where that does not fit,
// with its innermost ones.
struct Broadcast {
  int dims = 0;
  Shape a, b;
  int extent[4] = {1, 1, 1, 1};
};
// False when the operands do not broadcast.
bool broadcast_operands(const MatShape& a, const MatShape& b, Broadcast& out);
// The extents of blobs of one rank joined along `axis` (a valid logical axis):
// the first's, with that axis summed. False when the ranks or the other
// extents differ, or the sum passes int.
bool joined_extents(const std::vector<Shape>& parts, int axis, int* extent);
// Axis index after wrapping a negative one; -1 when out of range.
int normalize_axis(int axis, int dims);

}  // namespace nn::cpu
