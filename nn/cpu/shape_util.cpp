#include "nn/cpu/shape_util.h"

#include <algorithm>

namespace nn::cpu {

Shape logical_shape(const MatShape& m) {
  Shape s;
  s.dims = m.dims;
  const size_t w = m.w, hw = static_cast<size_t>(m.w) * m.h;
  switch (m.dims) {
    case 1: s.extent[0] = m.w, s.stride[0] = 1; break;
    case 2: s.extent[0] = m.h, s.extent[1] = m.w, s.stride[0] = w, s.stride[1] = 1; break;
    case 3:
      s.extent[0] = m.c, s.extent[1] = m.h, s.extent[2] = m.w;
      s.stride[0] = m.cstep, s.stride[1] = w, s.stride[2] = 1;
      break;
    case 4:
      s.extent[0] = m.c, s.extent[1] = m.d, s.extent[2] = m.h, s.extent[3] = m.w;
      s.stride[0] = m.cstep, s.stride[1] = hw, s.stride[2] = w, s.stride[3] = 1;
      break;
    default: s.dims = 0;
  }
  return s;
}

void create_logical(Mat& m, int dims, const int* e) {
  switch (dims) {
    case 1: m.create(e[0]); break;
    case 2: m.create(e[1], e[0]); break;
    case 3: m.create(e[2], e[1], e[0]); break;
    case 4: m.create(e[3], e[2], e[1], e[0]); break;
    default: m.release();
  }
}

namespace {

// The operand's axes right-aligned to dims axes (extent 1 and stride 0 where missing).
Shape broadcast_aligned(const MatShape& m, int dims, const Shape& other) {
  Shape s = logical_shape(m);
  Shape out;
  out.dims = dims;
  if (s.dims == 1 && other.dims >= 2 && s.extent[0] == other.extent[0] && s.extent[0] != other.extent[other.dims - 1] &&
      s.extent[0] != 1) {
    out.extent[0] = s.extent[0];
    out.stride[0] = 1;
    for (int i = 1; i < dims; i++) out.extent[i] = 1, out.stride[i] = 0;
    return out;
  }
  const int shift = dims - s.dims;
  for (int i = 0; i < dims; i++) {
    if (i < shift) {
      out.extent[i] = 1, out.stride[i] = 0;
    } else {
      out.extent[i] = s.extent[i - shift];
      out.stride[i] = out.extent[i] == 1 ? 0 : s.stride[i - shift];
    }
  }
  return out;
}

}  // namespace

bool broadcast_operands(const MatShape& a, const MatShape& b, Broadcast& out) {
  out.dims = std::max(a.dims, b.dims);
  const Shape la = logical_shape(a), lb = logical_shape(b);
  out.a = broadcast_aligned(a, out.dims, lb);
  out.b = broadcast_aligned(b, out.dims, la);
  for (int i = 0; i < out.dims; i++) {
    if (out.a.extent[i] != out.b.extent[i] && out.a.extent[i] != 1 && out.b.extent[i] != 1) return false;
    out.extent[i] = std::max(out.a.extent[i], out.b.extent[i]);
  }
  return true;
}

int normalize_axis(int axis, int dims) {
  if (axis < 0) axis += dims;
  return axis >= 0 && axis < dims ? axis : -1;
}

}  // namespace nn::cpu
