#include "nn/mat_shape.h"

namespace nn {

bool MatShape::has_shape(int dims_, int w_, int h_, int d_, int c_, size_t elemsize_, int elempack_) const {
  return dims == dims_ && w == w_ && h == h_ && d == d_ && c == c_ && elemsize == elemsize_ && elempack == elempack_;
}

void MatShape::set_shape(int dims_, int w_, int h_, int d_, int c_, size_t elemsize_, int elempack_) {
  dims = dims_;
  w = w_;
  h = h_;
  d = d_;
  c = c_;
  elemsize = elemsize_;
  elempack = elempack_;
  if (dims <= 2) {
    cstep = static_cast<size_t>(w) * h;
  } else {
    // Channels start on 16-byte boundaries so kernels can load whole vectors.
    const size_t plane = static_cast<size_t>(w) * h * d;
    cstep = elemsize ? (plane * elemsize + 15) / 16 * 16 / elemsize : 0;
    if (cstep < plane) cstep = plane;
  }
}

}  // namespace nn
