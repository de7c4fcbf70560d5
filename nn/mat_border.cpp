// Border padding and removal, and element-pack conversion, for whole Mats.
#include <algorithm>
#include <cstring>

#include "nn/mat.h"
#include "nn/option.h"

namespace nn {

namespace {

// Maps an out-of-range index back into 0..n-1. Replicate clamps; every other type mirrors. For
// reflect with n=3 the period is 4: -1 maps to 1, -2 to 2, 3 to 1 and 4 to 0.
int clamp_index(int i, int n, int type) {
  if (type == BORDER_REPLICATE) return std::clamp(i, 0, n - 1);
  // Reflect without repeating the edge sample (…, 2, 1, | 0, 1, 2, …).
  if (n == 1) return 0;
  const int period = 2 * (n - 1);
  i = ((i % period) + period) % period;
  return i < n ? i : period - i;
}

// Fills one outw×outh plane. Output row y reads source row y-top, and output column x reads source
// column x-left.
template <typename T>
void pad_plane(const T* src, int w, int h, T* dst, int top, int left, int outw, int outh, int type, T value) {
  for (int y = 0; y < outh; y++) {
    T* out = dst + static_cast<size_t>(y) * outw;
    int sy = y - top;
    // For a constant border, whole rows outside the source are filled with the value, so no source
    // row is ever indexed.
    if (type == BORDER_CONSTANT && (sy < 0 || sy >= h)) {
      std::fill(out, out + outw, value);
      continue;
    }
    // Replicate and reflect fold the row back into the source, so the code below always reads a
    // valid row.
    sy = type == BORDER_CONSTANT ? sy : clamp_index(sy, h, type);
    const T* in = src + static_cast<size_t>(sy) * w;
    for (int x = 0; x < outw; x++) {
      int sx = x - left;
      if (sx >= 0 && sx < w)
        out[x] = in[sx];
      else
        out[x] = type == BORDER_CONSTANT ? value : in[clamp_index(sx, w, type)];
    }
  }
}

// A 4-D Mat has d contiguous w×h planes in each channel, so plane p is depth slice p%d of channel
// p/d. Each iteration writes a separate output plane, so the loop runs in parallel.
template <typename T>
void make_border(const Mat& src, Mat& dst, int top, int left, int type, T value, int threads) {
  const int planes = src.dims == 4 ? src.c * src.d : src.c;
  const bool four = src.dims == 4;
#pragma omp parallel for num_threads(threads)
  for (int p = 0; p < planes; p++) {
    int q = four ? p / src.d : p, z = four ? p % src.d : 0;
    const T* in = static_cast<const T*>(src.channel(q).data) + static_cast<size_t>(z) * src.w * src.h;
    T* out = static_cast<T*>(dst.channel(q).data) + static_cast<size_t>(z) * dst.w * dst.h;
    pad_plane(in, src.w, src.h, out, top, left, dst.w, dst.h, type, value);
  }
}

}  // namespace

void copy_make_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right, int type, float v,
                      const Option& opt) {
  // Negative borders, empty input or packed input (elempack other than 1) leave dst released.
  if (src.empty() || top < 0 || bottom < 0 || left < 0 || right < 0 || src.elempack != 1) {
    dst.release();
    return;
  }
  // A reflect border must be smaller than the extent it mirrors.
  if (type == BORDER_REFLECT && (top >= src.h || bottom >= src.h || left >= src.w || right >= src.w)) {
    dst.release();
    return;
  }
  int outw = 0, outh = 0;
  // A 1-D blob ignores top and bottom. With w=10, left=2 and right=3, the output is 15 wide and 1
  // row.
  const long long rows = src.dims == 1 ? 0LL : static_cast<long long>(top) + bottom;  // a 1-D blob pads columns only
  // fits_int rejects a zero or overflowing size before create sees it.
  if (!fits_int(static_cast<long long>(src.w) + left + right, outw) || !fits_int(src.h + rows, outh)) {
    dst.release();
    return;
  }
  if (src.dims == 1 || src.dims == 2)
    dst.create(outw, src.dims == 1 ? 1 : outh, src.elemsize);
  else if (src.dims == 3)
    dst.create(outw, outh, src.c, src.elemsize);
  else
    dst.create(outw, outh, src.d, src.c, src.elemsize);
  if (dst.empty()) return;
  // The 1-D case was created as a one-row 2-D Mat. Setting dims back keeps the output 1-D.
  if (src.dims == 1) dst.dims = 1;
  const int rows_top = src.dims == 1 ? 0 : top;
  Mat s = src;
  // Viewed as w×1 so make_border sees a one-row plane like every other case.
  if (src.dims == 1) s = src.reshape(src.w, 1);
  switch (src.elemsize) {
    case 1:
      make_border<unsigned char>(s, dst, rows_top, left, type, static_cast<unsigned char>(v), opt.num_threads);
      break;
    case 2:
      // A 2-byte Mat is filled with the half-precision bit pattern of v, not with a truncated
      // float.
      make_border<unsigned short>(s, dst, rows_top, left, type, float32_to_float16(v), opt.num_threads);
      break;
    case 4:
      make_border<float>(s, dst, rows_top, left, type, v, opt.num_threads);
      break;
    default:
      dst.release();
  }
}

void copy_make_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right, int type, float v) {
  copy_make_border(src, dst, top, bottom, left, right, type, v, Option());
}

// The result is src with top, bottom, left and right removed. Removing everything, or more, fails
// fits_int and releases dst.
void copy_cut_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right) {
  int outw = 0, outh = 0;
  if (src.empty() || src.elempack != 1 || top < 0 || bottom < 0 || left < 0 || right < 0 ||
      !fits_int(static_cast<long long>(src.w) - left - right, outw) ||
      !fits_int(static_cast<long long>(src.h) - top - bottom, outh)) {
    dst.release();
    return;
  }
  if (src.dims <= 2)
    dst.create(outw, outh, src.elemsize);
  else if (src.dims == 3)
    dst.create(outw, outh, src.c, src.elemsize);
  else
    dst.create(outw, outh, src.d, src.c, src.elemsize);
  if (dst.empty()) return;
  const int planes = src.dims == 4 ? src.c * src.d : src.c;
  const size_t es = src.elemsize;
  // Copies row by row in bytes, so any elemsize works. Each output row starts at source row y+top,
  // column left.
  for (int p = 0; p < planes; p++) {
    int q = src.dims == 4 ? p / src.d : p, z = src.dims == 4 ? p % src.d : 0;
    const auto* in =
        static_cast<const unsigned char*>(src.channel(q).data) + static_cast<size_t>(z) * src.w * src.h * es;
    auto* out = static_cast<unsigned char*>(dst.channel(q).data) + static_cast<size_t>(z) * outw * outh * es;
    for (int y = 0; y < outh; y++)
      std::memcpy(out + static_cast<size_t>(y) * outw * es, in + (static_cast<size_t>(y + top) * src.w + left) * es,
                  outw * es);
  }
}

void convert_packing(const Mat& src, Mat& dst, int elempack, const Option& opt) {
  // Nothing to convert: dst becomes src by assignment.
  if (src.empty() || elempack <= 0 || src.elempack == elempack) {
    dst = src;
    return;
  }
  // The size of one scalar. For example, elemsize 16 with elempack 4 gives 4-byte floats.
  const size_t scalar = src.elemsize / src.elempack;
  const int channels = src.c * src.elempack;
  // Only 3-D and 4-D Mats convert, and the scalar channels must split evenly. For example, c=3 at
  // pack 4 gives 12 channels; repacking to 8 fails and dst is released.
  if (src.dims < 3 || channels % elempack != 0) {
    dst.release();
    return;
  }
  const int outc = channels / elempack;
  if (src.dims == 3)
    dst.create(src.w, src.h, outc, scalar * elempack, elempack);
  else
    dst.create(src.w, src.h, src.d, outc, scalar * elempack, elempack);
  if (dst.empty()) return;
  const size_t plane = static_cast<size_t>(src.w) * src.h * src.d;
  const int inpack = src.elempack;
  const int groups = src.c;
  // Tiles of pixels per input group: every thread has work even for one packed
  // group, and each tile reads its input once, in order.
  const size_t tile = 128;
  // For example, a 300-element plane makes 3 tiles, and with 2 input groups there are 6 jobs.
  const long long tiles = static_cast<long long>((plane + tile - 1) / tile);
  const long long jobs = tiles * groups;
#pragma omp parallel for num_threads(opt.num_threads)
  for (long long job = 0; job < jobs; job++) {
    const int g = static_cast<int>(job / tiles);
    const size_t i0 = static_cast<size_t>(job % tiles) * tile, i1 = std::min(plane, i0 + tile);
    const auto* in = static_cast<const unsigned char*>(src.data) + g * src.cstep * src.elemsize;
    for (int li = 0; li < inpack; li++) {
      // sc is the scalar channel index. It lands in output channel sc/elempack at lane
      // sc%elempack. For example, inpack 4, g=1, li=2 gives sc=6, which goes to channel 6 lane 0
      // when unpacking. Jobs never write the same lane of the same element.
      const int sc = g * inpack + li;
      auto* out = static_cast<unsigned char*>(dst.data) + (sc / elempack) * dst.cstep * dst.elemsize;
      const int lo = sc % elempack;
      if (scalar == 4) {
        const float* fi = reinterpret_cast<const float*>(in);
        float* fo = reinterpret_cast<float*>(out);
        for (size_t i = i0; i < i1; i++) fo[i * elempack + lo] = fi[i * inpack + li];
      } else {
        for (size_t i = i0; i < i1; i++)
          std::memcpy(out + (i * elempack + lo) * scalar, in + (i * inpack + li) * scalar, scalar);
      }
    }
  }
}

}  // namespace nn
