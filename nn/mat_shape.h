#pragma once
// The shape Mat and VkMat share: up to four dimensions (w, h, d, c), planar
// by channel, the channels of 3-D and 4-D tensors starting on 16-byte
// boundaries (cstep counts elements per channel).
#include <cstddef>

namespace nn {

struct MatShape {
  size_t total() const { return cstep * static_cast<size_t>(c); }
  int elembits() const { return elempack ? static_cast<int>(elemsize * 8 / elempack) : 0; }

  size_t elemsize = 0;
  int elempack = 0;
  int dims = 0;
  int w = 0;
  int h = 0;
  int d = 0;
  int c = 0;
  size_t cstep = 0;

 protected:
  bool has_shape(int dims, int w, int h, int d, int c, size_t elemsize, int elempack) const;
  // Sets every field, cstep from the others.
  void set_shape(int dims, int w, int h, int d, int c, size_t elemsize, int elempack);
};

}  // namespace nn
