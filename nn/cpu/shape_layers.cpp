// Layers that change a blob's shape: Reshape, Flatten, Permute, Squeeze, ExpandDims.
#include <algorithm>
#include <string>
#include <vector>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/shape_util.h"
#include "nn/layer.h"
#include "nn/operation_types.h"

namespace nn::cpu {

namespace {

// Mat of the given logical extents holding src's elements in logical order.
int reshape_logical(const Mat& src, int dims, const int* extent, Mat& dst) {
  switch (dims) {
    case 1:
      dst = src.reshape(extent[0]);
      break;
    case 2:
      dst = src.reshape(extent[1], extent[0]);
      break;
    case 3:
      dst = src.reshape(extent[2], extent[1], extent[0]);
      break;
    case 4:
      dst = src.reshape(extent[3], extent[2], extent[1], extent[0]);
      break;
    default:
      return kFailed;
  }
  return dst.empty() ? kFailed : kOk;
}

// Elements of a 3-D/4-D blob in channel-last order (c innermost), or back.
void to_channel_last(const Mat& m, std::vector<float>& out) {
  const size_t plane = static_cast<size_t>(m.w) * m.h * m.d;
  out.resize(plane * m.c);
  for (int q = 0; q < m.c; q++) {
    const float* p = m.channel(q);
    for (size_t i = 0; i < plane; i++) out[i * m.c + q] = p[i];
  }
}

void from_channel_last(const std::vector<float>& in, Mat& m) {
  const size_t plane = static_cast<size_t>(m.w) * m.h * m.d;
  for (int q = 0; q < m.c; q++) {
    float* p = m.channel(q);
    for (size_t i = 0; i < plane; i++) p[i] = in[i * m.c + q];
  }
}

class Reshape : public Layer {
 public:
  Reshape() { one_blob_only = true; }
  int load_param(const ParamDict& pd) override {
    w_ = pd.get(0, kSizeNotGiven);
    h_ = pd.get(1, kSizeNotGiven);
    d_ = pd.get(11, kSizeNotGiven);
    c_ = pd.get(2, kSizeNotGiven);
    permute_ = pd.get(3, 0);
    return kOk;
  }
  int forward(const Mat& bottom, Mat& top, const Option&) const override {
    if (bottom.elemsize != 4 || bottom.elempack != 1) return kFailed;
    std::vector<int> sizes;
    if (!resolve_sizes(bottom, sizes)) return kFailed;
    int extent[4];
    const int dims = static_cast<int>(sizes.size());
    for (int i = 0; i < dims; i++) extent[i] = sizes[dims - 1 - i];
    if (permute_ && bottom.dims >= 3) return reshape_channel_last(bottom, dims, extent, top);
    return reshape_logical(bottom, dims, extent, top);
  }

 private:
  // The output's sizes, innermost first; false when they cannot hold the
  // input's values.
  bool resolve_sizes(const Mat& bottom, std::vector<int>& sizes) const {
    const long long total = static_cast<long long>(bottom.w) * bottom.h * bottom.d * bottom.c;
    // Named sizes, innermost first: 0 copies the input's, -1 takes what remains.
    sizes.assign(1, w_);
    if (h_ != kSizeNotGiven) sizes.push_back(h_);
    if (h_ != kSizeNotGiven && d_ != kSizeNotGiven) sizes.push_back(d_);
    if (h_ != kSizeNotGiven && c_ != kSizeNotGiven) sizes.push_back(c_);
    const int from_input[] = {bottom.w, bottom.h, sizes.size() == 4 ? bottom.d : bottom.c, bottom.c};
    long long known = 1;
    int unknown = -1;
    for (size_t i = 0; i < sizes.size(); i++) {
      if (sizes[i] == 0) sizes[i] = from_input[i];
      if (sizes[i] == -1) {
        if (unknown >= 0) return false;
        unknown = static_cast<int>(i);
      } else {
        // Checked: sizes whose product wraps must not pass for the input's count.
        known = static_cast<long long>(blob_values({known, sizes[i]}));
        if (known == 0) return false;
      }
    }
    if (unknown < 0) return true;
    if (known <= 0 || total % known != 0) return false;
    sizes[unknown] = static_cast<int>(total / known);
    return true;
  }

  // The values in channel-last order (as a channel-last framework reshapes),
  // then back to channels first for an output of three or four axes.
  static int reshape_channel_last(const Mat& bottom, int dims, const int* extent, Mat& top) {
    const long long total = static_cast<long long>(bottom.w) * bottom.h * bottom.d * bottom.c;
    std::vector<float> flat;
    to_channel_last(bottom, flat);
    Mat staged(static_cast<int>(flat.size()), flat.data());
    Mat shaped;
    create_logical(shaped, dims, extent);
    if (shaped.empty()) return kNoBlob;
    if (static_cast<long long>(shaped.w) * shaped.h * shaped.d * shaped.c != total) return kFailed;
    if (dims >= 3) {
      from_channel_last(flat, shaped);
      top = shaped;
      return kOk;
    }
    return reshape_logical(staged.clone(), dims, extent, top);
  }

  int w_ = kSizeNotGiven, h_ = kSizeNotGiven, d_ = kSizeNotGiven, c_ = kSizeNotGiven, permute_ = 0;
};

class Flatten : public Layer {
 public:
  Flatten() { one_blob_only = true; }
  int forward(const Mat& bottom, Mat& top, const Option&) const override {
    if (bottom.elemsize != 4 || bottom.elempack != 1) return kFailed;
    top = bottom.reshape(bottom.w * bottom.h * bottom.d * bottom.c);
    return top.empty() ? kFailed : kOk;
  }
};

class Permute : public Layer {
 public:
  Permute() { one_blob_only = true; }
  int load_param(const ParamDict& pd) override {
    order_ = pd.get(0, 0);
    return order_ >= 0 && order_ < 24 ? kOk : kFailed;
  }
  int forward(const Mat& bottom, Mat& top, const Option& opt) const override {
    if (bottom.elemsize != 4 || bottom.elempack != 1) return kFailed;
    static const char* const orders2[] = {"WH", "HW"};
    static const char* const orders3[] = {"WHC", "HWC", "WCH", "CWH", "HCW", "CHW"};
    static const char* const orders4[] = {"WHDC", "HWDC", "WDHC", "DWHC", "HDWC", "DHWC", "WHCD", "HWCD",
                                          "WCHD", "CWHD", "HCWD", "CHWD", "WDCH", "DWCH", "WCDH", "CWDH",
                                          "DCWH", "CDWH", "HDCW", "DHCW", "HCDW", "CHDW", "DCHW", "CDHW"};
    const Shape s = logical_shape(bottom);
    std::string names;  // input axes, innermost first
    const char* order;
    switch (s.dims) {
      case 1:
        top = bottom;
        return kOk;
      case 2:
        names = "WH";
        if (order_ > 1) return kFailed;
        order = orders2[order_];
        break;
      case 3:
        names = "WHC";
        if (order_ > 5) return kFailed;
        order = orders3[order_];
        break;
      default:
        names = "WHDC";
        order = orders4[order_];
        break;
    }
    // Output axis i (innermost first) walks input axis order[i].
    int out_extent[4];
    size_t src_stride[4];
    for (int i = 0; i < s.dims; i++) {
      const int in_axis = s.dims - 1 - static_cast<int>(names.find(order[i]));
      out_extent[s.dims - 1 - i] = s.extent[in_axis];
      src_stride[s.dims - 1 - i] = s.stride[in_axis];
    }
    create_logical(top, s.dims, out_extent);
    if (top.empty()) return kNoBlob;
    const Shape t = logical_shape(top);
    int e[4] = {1, 1, 1, 1};
    size_t ss[4] = {0, 0, 0, 0}, ts[4] = {0, 0, 0, 0};
    for (int i = 0; i < s.dims; i++) {
      const int k = 4 - s.dims + i;
      e[k] = out_extent[i], ss[k] = src_stride[i], ts[k] = t.stride[i];
    }
    const float* in = bottom;
    float* out = top;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int i0 = 0; i0 < e[0]; i0++)
      for (int i1 = 0; i1 < e[1]; i1++)
        for (int i2 = 0; i2 < e[2]; i2++)
          for (int i3 = 0; i3 < e[3]; i3++)
            out[i0 * ts[0] + i1 * ts[1] + i2 * ts[2] + i3] = in[i0 * ss[0] + i1 * ss[1] + i2 * ss[2] + i3 * ss[3]];
    return kOk;
  }

 private:
  int order_ = 0;
};

// Squeeze and ExpandDims: remove or insert axes of extent 1, by named flags
// (w, h, d, c) or by logical axis indexes.
class SqueezeExpand : public Layer {
 public:
  explicit SqueezeExpand(bool expand) : expand_(expand) { one_blob_only = true; }
  int load_param(const ParamDict& pd) override {
    flag_w_ = pd.get(0, 0);
    flag_h_ = pd.get(1, 0);
    flag_c_ = pd.get(2, 0);
    axes_ = pd.get(3, Mat());
    flag_d_ = pd.get(11, 0);
    return pd.is_float_array(3) ? kFailed : kOk;
  }
  int forward(const Mat& bottom, Mat& top, const Option&) const override {
    if (bottom.elemsize != 4 || bottom.elempack != 1) return kFailed;
    const Shape s = logical_shape(bottom);
    std::vector<int> extent(s.extent, s.extent + s.dims);
    std::vector<int> axes = named_axes(s.dims);
    if (!(expand_ ? insert_axes(axes, extent) : remove_axes(axes, extent))) return kFailed;
    return reshape_logical(bottom, static_cast<int>(extent.size()), extent.data(), top);
  }

 private:
  // The axes parameter, or the named flags by position in the input
  // (squeeze) or output (expand) shape.
  std::vector<int> named_axes(int input_dims) const {
    if (!axes_.empty())
      return std::vector<int>(static_cast<const int*>(axes_.data), static_cast<const int*>(axes_.data) + axes_.w);
    std::vector<int> axes;
    const int dims = expand_ ? input_dims + flag_w_ + flag_h_ + flag_c_ + flag_d_ : input_dims;
    if (flag_c_ && dims >= 3) axes.push_back(0);
    if (flag_d_ && dims == 4) axes.push_back(1);
    if (flag_h_ && dims >= 2) axes.push_back(dims - 2);
    if (flag_w_) axes.push_back(dims - 1);
    return axes;
  }

  // Axes of extent 1 at the given output positions; false for a bad axis or past four.
  static bool insert_axes(std::vector<int>& axes, std::vector<int>& extent) {
    const int dims = static_cast<int>(extent.size() + axes.size());
    if (dims > 4) return false;
    for (int& a : axes) a = normalize_axis(a, dims);
    std::sort(axes.begin(), axes.end());
    for (int a : axes) {
      if (a < 0) return false;
      extent.insert(extent.begin() + a, 1);
    }
    return true;
  }

  // The given input axes that have extent 1 (keeping one axis); false for a bad axis.
  static bool remove_axes(std::vector<int>& axes, std::vector<int>& extent) {
    for (int& a : axes) a = normalize_axis(a, static_cast<int>(extent.size()));
    std::sort(axes.begin(), axes.end());
    for (int k = static_cast<int>(axes.size()) - 1; k >= 0; k--) {
      if (axes[k] < 0) return false;
      if (extent[axes[k]] == 1 && extent.size() > 1) extent.erase(extent.begin() + axes[k]);
    }
    return true;
  }

  bool expand_;
  int flag_w_ = 0, flag_h_ = 0, flag_c_ = 0, flag_d_ = 0;
  Mat axes_;
};

}  // namespace

Layer* create_reshape() { return new Reshape(); }
Layer* create_flatten() { return new Flatten(); }
Layer* create_permute() { return new Permute(); }
Layer* create_squeeze() { return new SqueezeExpand(false); }
Layer* create_expand_dims() { return new SqueezeExpand(true); }

}  // namespace nn::cpu
