// Crop by offsets and sizes (ids 0-8), by starts/ends/axes (ids 9-11), or to
// the size of a second, reference blob.
#include <algorithm>
#include <climits>
#include <cstring>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/crop_region.h"
#include "nn/cpu/shape_util.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

// The window holds something and lies inside s (summed without wrapping).
bool window_inside(const Shape& s, const int* begin, const int* extent) {
  for (int i = 0; i < s.dims; i++)
    if (begin[i] < 0 || extent[i] <= 0 || static_cast<long long>(begin[i]) + extent[i] > s.extent[i]) return false;
  return true;
}

// Copies the window [begin, begin + extent) of src (logical axes, inside src) into a new Mat.
int crop_window(const Mat& src, const int* begin, const int* extent, Mat& dst) {
  const Shape s = logical_shape(src);
  create_logical(dst, s.dims, extent);
  if (dst.empty()) return kNoBlob;
  const Shape d = logical_shape(dst);
  int e[4] = {1, 1, 1, 1}, b[4] = {0, 0, 0, 0};
  size_t ss[4] = {0, 0, 0, 0}, ds[4] = {0, 0, 0, 0};
  for (int i = 0; i < s.dims; i++) {
    const int k = 4 - s.dims + i;
    e[k] = extent[i], b[k] = begin[i], ss[k] = s.stride[i], ds[k] = d.stride[i];
  }
  const float* ps = src;
  float* pd = dst;
  for (int i0 = 0; i0 < e[0]; i0++)
    for (int i1 = 0; i1 < e[1]; i1++)
      for (int i2 = 0; i2 < e[2]; i2++) {
        const float* rs = ps + (i0 + b[0]) * ss[0] + (i1 + b[1]) * ss[1] + (i2 + b[2]) * ss[2] + b[3];
        std::memcpy(pd + i0 * ds[0] + i1 * ds[1] + i2 * ds[2], rs, sizeof(float) * e[3]);
      }
  return kOk;
}

// Rows [begin[1], +extent[1]) and columns [begin[2], +extent[2]) of every
// channel group of a blocked 3-D blob, in its layout.
int crop_rows(const Mat& src, const int* begin, const int* extent, Mat& dst) {
  const int h = extent[1], w = extent[2], pack = src.elempack;
  if (begin[1] < 0 || begin[2] < 0 || h <= 0 || w <= 0 || begin[1] + h > src.h || begin[2] + w > src.w) return kFailed;
  dst.create(w, h, src.c, src.elemsize, pack);
  if (dst.empty()) return kNoBlob;
  for (int q = 0; q < src.c; q++)
    for (int y = 0; y < h; y++)
      std::memcpy(dst.channel(q).row(y), src.channel(q).row(begin[1] + y) + static_cast<size_t>(begin[2]) * pack,
                  sizeof(float) * pack * w);
  return kOk;
}

class Crop : public Layer {
 public:
  Crop() { support_packing = true; }

  int load_param(const ParamDict& pd) override {
    one_blob_only = false;
    return read_crop_params(pd, p_) ? kOk : kFailed;
  }

  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.empty() || bottoms.size() > 2 || tops.size() != 1) return kFailed;
    const Mat& in = bottoms[0];
    if (in.elemsize != 4u * in.elempack) return kFailed;
    int ref_w = 0, ref_h = 0;
    if (bottoms.size() == 2) ref_w = bottoms[1].w, ref_h = bottoms[1].dims >= 2 ? bottoms[1].h : 0;
    Shape shape = logical_shape(in);
    if (in.dims >= 3) shape.extent[0] = in.c * in.elempack;  // channels, not groups of them
    int begin[4], extent[4];
    if (crop_region(p_, shape, ref_w, ref_h, begin, extent) != 0) return kFailed;
    if (in.elempack == 1) return crop_window(in, begin, extent, tops[0]);
    // A blocked blob keeps its layout when every channel stays (a crop of
    // rows and columns); the rest is cut from plain planes.
    if (in.dims == 3 && begin[0] == 0 && extent[0] == shape.extent[0]) return crop_rows(in, begin, extent, tops[0]);
    Mat plain;
    convert_packing(in, plain, 1, opt);
    if (plain.empty()) return kNoBlob;
    return crop_window(plain, begin, extent, tops[0]);
  }

 private:
  CropParams p_;
};

}  // namespace

bool read_crop_params(const ParamDict& pd, CropParams& p) {
  p.woffset = pd.get(0, 0);
  p.hoffset = pd.get(1, 0);
  p.coffset = pd.get(2, 0);
  p.outw = pd.get(3, 0);
  p.outh = pd.get(4, 0);
  p.outc = pd.get(5, 0);
  p.woffset2 = pd.get(6, 0);
  p.hoffset2 = pd.get(7, 0);
  p.coffset2 = pd.get(8, 0);
  p.starts = pd.get(9, Mat());
  p.ends = pd.get(10, Mat());
  p.axes = pd.get(11, Mat());
  if (pd.is_float_array(9) || pd.is_float_array(10) || pd.is_float_array(11)) return false;
  if (!p.starts.empty() && (p.ends.w != p.starts.w || (!p.axes.empty() && p.axes.w != p.starts.w))) return false;
  return true;
}

namespace {

// The window by starts and ends (negative ones from the end) along the given
// axes, or the first ones; false for a bad axis.
bool window_by_ends(const CropParams& p, const Shape& s, int* begin, int* extent) {
  const int* st = static_cast<const int*>(p.starts.data);
  const int* en = static_cast<const int*>(p.ends.data);
  for (int k = 0; k < p.starts.w; k++) {
    const int axis = normalize_axis(p.axes.empty() ? k : static_cast<const int*>(p.axes.data)[k], s.dims);
    if (axis < 0) return false;
    const long long n = s.extent[axis];
    long long b = st[k], e = en[k];
    if (b < 0) b += n;
    if (e < 0) e += n;
    b = std::clamp(b, 0LL, n);
    e = std::clamp(e, 0LL, n);
    begin[axis] = static_cast<int>(b);
    extent[axis] = static_cast<int>(e - b);
  }
  return true;
}

}  // namespace

int crop_region(const CropParams& p, const Shape& s, int ref_w, int ref_h, int* begin, int* extent) {
  for (int i = 0; i < s.dims; i++) {
    begin[i] = 0;
    extent[i] = s.extent[i];
  }
  if (!p.starts.empty()) return window_by_ends(p, s, begin, extent) && window_inside(s, begin, extent) ? kOk : kFailed;
  // Axes by name: w is always the innermost, h the next, c the outermost.
  int w_axis = s.dims - 1, h_axis = s.dims >= 2 ? s.dims - 2 : -1, c_axis = s.dims >= 3 ? 0 : -1;
  auto place = [&](int axis, int offset, int offset2, int size, int ref) {
    if (axis < 0) return;
    begin[axis] = offset;
    if (ref > 0)
      extent[axis] = ref;
    else if (size > 0)
      extent[axis] = size;
    else  // 0 or not given: up to the far offset (none when the offsets leave nothing)
      extent[axis] = static_cast<int>(std::max(0LL, static_cast<long long>(s.extent[axis]) - offset - offset2));
  };
  place(w_axis, p.woffset, p.woffset2, p.outw, ref_w);
  place(h_axis, p.hoffset, p.hoffset2, p.outh, ref_h);
  place(c_axis, p.coffset, p.coffset2, p.outc, 0);
  return window_inside(s, begin, extent) ? kOk : kFailed;
}

Layer* create_crop() { return new Crop(); }

}  // namespace nn::cpu
