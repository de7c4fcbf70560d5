#include "nn/cpu/shape_util.h"

#include <algorithm>

namespace nn::cpu {

Shape logical_shape(const MatShape& m) {
  Shape s;
  s.dims = m.dims;
  const size_t w = m.w, hw = static_cast<size_t>(m.w) * m.h;
  switch (m.dims) {
    case 1:
      s.extent[0] = m.w, s.stride[0] = 1;
      break;
    case 2:
      s.extent[0] = m.h, s.extent[1] = m.w, s.stride[0] = w, s.stride[1] = 1;
      break;
    case 3:
      s.extent[0] = m.c, s.extent[1] = m.h, s.extent[2] = m.w;
      s.stride[0] = m.cstep, s.stride[1] = w, s.stride[2] = 1;
      break;
    case 4:
      s.extent[0] = m.c, s.extent[1] = m.d, s.extent[2] = m.h, s.extent[3] = m.w;
      s.stride[0] = m.cstep, s.stride[1] = hw, s.stride[2] = w, s.stride[3] = 1;
      break;
    default:
      s.dims = 0;
  }
  return s;
}

void create_logical(Mat& m, int dims, const int* e) {
  switch (dims) {
    case 1:
      m.create(e[0]);
      break;
    case 2:
      m.create(e[1], e[0]);
      break;
    case 3:
      m.create(e[2], e[1], e[0]);
      break;
    case 4:
      m.create(e[3], e[2], e[1], e[0]);
      break;
    default:
      m.release();
  }
}

namespace {

// The operand's axes placed at the outer (first) or inner (last) end of dims
// axes; extent 1 and stride 0 where missing or of extent 1.
Shape aligned(const Shape& s, int dims, bool outer) {
  Shape out;
  out.dims = dims;
  const int shift = outer ? 0 : dims - s.dims;
  for (int i = 0; i < dims; i++) {
    const int j = i - shift;
    out.extent[i] = j >= 0 && j < s.dims ? s.extent[j] : 1;
    out.stride[i] = out.extent[i] == 1 ? 0 : s.stride[j];
  }
  return out;
}

}  // namespace

bool broadcast_operands(const MatShape& a, const MatShape& b, Broadcast& out) {
  out.dims = std::max(a.dims, b.dims);
  const Shape la = logical_shape(a), lb = logical_shape(b);
  // A lower-rank operand lines up with the other's outer axes (a [c] vector
  // scales channels even when c equals w); inner alignment only where that fails.
  for (const bool outer : {true, false}) {
    out.a = aligned(la, out.dims, outer);
    out.b = aligned(lb, out.dims, outer);
    bool fits = true;
    for (int i = 0; i < out.dims; i++) {
      fits = fits && (out.a.extent[i] == out.b.extent[i] || out.a.extent[i] == 1 || out.b.extent[i] == 1);
      out.extent[i] = std::max(out.a.extent[i], out.b.extent[i]);
    }
    if (fits) return true;
  }
  return false;
}

bool joined_extents(const std::vector<Shape>& parts, int axis, int* extent) {
  const Shape& first = parts.at(0);
  long long sum = 0;
  for (const Shape& s : parts) {
    if (s.dims != first.dims) return false;
    for (int i = 0; i < s.dims; i++)
      if (i != axis && s.extent[i] != first.extent[i]) return false;
    sum += s.extent[axis];
  }
  for (int i = 0; i < first.dims; i++) extent[i] = first.extent[i];
  return fits_int(sum, extent[axis]);
}

int normalize_axis(int axis, int dims) {
  if (axis < 0) axis += dims;
  return axis >= 0 && axis < dims ? axis : -1;
}

}  // namespace nn::cpu
