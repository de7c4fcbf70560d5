/*
 * Shape arithmetic that never wraps. blob_values and fits_int turn any product or extent that is
 * not positive, or that exceeds its limit, into a failure value. set_shape uses them to derive
 * cstep and check the whole shape; when the shape is invalid it zeroes every field.
 */
#include "nn/mat_shape.h"

namespace nn {

size_t blob_values(std::initializer_list<long long> sizes) {
  unsigned long long product = 1;
  for (const long long size : sizes) {
    // __builtin_mul_overflow reports a wrap instead of letting the product turn small and
    // positive. An empty list yields 1.
    if (size <= 0 || __builtin_mul_overflow(product, static_cast<unsigned long long>(size), &product) ||
        product > kMaxBlobValues)
      return 0;
  }
  return static_cast<size_t>(product);
}

bool fits_int(long long value, int& out) {
  // Zero counts as not fitting, so an extent cut down to nothing, such as w=4 with two columns cut
  // from each side, is rejected like a negative one.
  if (value <= 0 || value > 0x7fffffff) return false;
  out = static_cast<int>(value);
  return true;
}

bool MatShape::has_shape(int dims_, int w_, int h_, int d_, int c_, size_t elemsize_, int elempack_) const {
  return dims == dims_ && w == w_ && h == h_ && d == d_ && c == c_ && elemsize == elemsize_ && elempack == elempack_;
}

bool MatShape::set_shape(int dims_, int w_, int h_, int d_, int c_, size_t elemsize_, int elempack_) {
  size_t plane = blob_values({w_, h_, d_});
  size_t step = plane;
  // Channels start on 16-byte boundaries so kernels can load whole vectors.
  if (dims_ > 2 && elemsize_ > 0 && plane > 0) {
    size_t bytes = 0;
    // Rounds the channel's bytes up to a multiple of 16 and converts back to elements. For
    // example, w=5, h=3 floats give 60 bytes, rounded to 64, so step is 16. An overflowing byte
    // count gives step 0, which fails the validity check below.
    step = __builtin_mul_overflow(plane, elemsize_, &bytes) ? 0 : (bytes / 16 + (bytes % 16 != 0)) * 16 / elemsize_;
    // With an elemsize that does not divide 16 evenly, the integer division can land below plane,
    // and a channel must never be shorter than its data.
    if (step < plane) step = plane;
  }
  size_t bytes = 0;
  // The limit covers step × c × elempack, so padding and packing both count toward kMaxBlobValues.
  const bool valid = dims_ >= 1 && dims_ <= 4 && elemsize_ > 0 && step > 0 &&
                     blob_values({static_cast<long long>(step), c_, elempack_}) > 0 &&
                     !__builtin_mul_overflow(step * static_cast<size_t>(c_), elemsize_, &bytes);
  if (!valid) {
    dims = w = h = d = c = elempack = 0;
    elemsize = cstep = 0;
    return false;
  }
  dims = dims_;
  w = w_;
  h = h_;
  d = d_;
  c = c_;
  elemsize = elemsize_;
  elempack = elempack_;
  cstep = step;
  return true;
}

}  // namespace nn
