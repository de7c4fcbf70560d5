#pragma once
// The shape Mat and VkMat share: up to four dimensions (w, h, d, c), planar
// by channel, the channels of 3-D and 4-D tensors starting on 16-byte
// boundaries (cstep counts elements per channel).
#include <cstddef>
#include <initializer_list>

namespace nn {

// The most scalar values one blob may hold, channel padding included: 2^31 - 1
// (8 GiB of float32), far beyond any real network's blobs. Within it every
// index into a blob fits in an int and no product of its sizes wraps. A shape
// past it, or with a size that is not positive, is no shape: every field is
// zero and the Mat or VkMat is empty.
inline constexpr size_t kMaxBlobValues = 0x7fffffff;

// The product of the sizes when each is positive and the product stays within
// kMaxBlobValues; 0 otherwise. Shape arithmetic goes through this (or
// fits_int) so that a product never wraps into a size that looks valid.
size_t blob_values(std::initializer_list<long long> sizes);
// An extent computed in long long: true (and out set) when it is positive and
// fits in an int.
bool fits_int(long long value, int& out);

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
  // Sets every field, cstep from the others; all zero when the shape is not
  // valid (see kMaxBlobValues). False then.
  bool set_shape(int dims, int w, int h, int d, int c, size_t elemsize, int elempack);
};

}  // namespace nn
