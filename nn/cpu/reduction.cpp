// Reduction over chosen logical axes (or all). coeff scales the reduced value.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/shape_util.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

class Reduction : public Layer {
 public:
  Reduction() { one_blob_only = true; }
  int load_param(const ParamDict& pd) override {
    op_ = pd.get(0, 0);
    reduce_all_ = pd.get(1, 1);
    coeff_ = pd.get(2, 1.f);
    axes_ = pd.get(3, Mat());
    keepdims_ = pd.get(4, 0);
    return op_ >= 0 && op_ <= 10 && !pd.is_float_array(3) ? 0 : -1;
  }

  int forward(const Mat& bottom, Mat& top, const Option&) const override {
    if (bottom.elemsize != 4 || bottom.elempack != 1) return -1;
    const Shape s = logical_shape(bottom);
    bool reduced[4] = {false, false, false, false};
    if (reduce_all_ || axes_.empty()) {
      for (int i = 0; i < s.dims; i++) reduced[i] = true;
    } else {
      for (int k = 0; k < axes_.w; k++) {
        int a = normalize_axis(static_cast<const int*>(axes_.data)[k], s.dims);
        if (a < 0) return -1;
        reduced[a] = true;
      }
    }
    // Accumulate into a dense buffer shaped like the input with reduced axes of extent 1.
    int acc_extent[4] = {1, 1, 1, 1};
    size_t acc_stride[4] = {0, 0, 0, 0};
    size_t acc_size = 1;
    for (int i = s.dims - 1; i >= 0; i--) {
      acc_extent[i] = reduced[i] ? 1 : s.extent[i];
      acc_stride[i] = reduced[i] ? 0 : acc_size;
      acc_size *= acc_extent[i];
    }
    const float init = op_ == 4 ? -FLT_MAX : (op_ == 5 ? FLT_MAX : (op_ == 6 ? 1.f : 0.f));
    std::vector<float> acc(acc_size, init);
    long long count = 1;
    for (int i = 0; i < s.dims; i++)
      if (reduced[i]) count *= s.extent[i];
    int e[4] = {1, 1, 1, 1};
    size_t is[4] = {0, 0, 0, 0}, as[4] = {0, 0, 0, 0};
    for (int i = 0; i < s.dims; i++) {
      const int k = 4 - s.dims + i;
      e[k] = s.extent[i], is[k] = s.stride[i], as[k] = acc_stride[i];
    }
    const float* in = bottom;
    for (int i0 = 0; i0 < e[0]; i0++)
      for (int i1 = 0; i1 < e[1]; i1++)
        for (int i2 = 0; i2 < e[2]; i2++)
          for (int i3 = 0; i3 < e[3]; i3++) {
            float x = in[i0 * is[0] + i1 * is[1] + i2 * is[2] + i3];
            float& a = acc[i0 * as[0] + i1 * as[1] + i2 * as[2] + i3 * as[3]];
            switch (op_) {
              case 1: case 7: a += std::fabs(x); break;
              case 2: case 8: a += x * x; break;
              case 4: a = std::max(a, x); break;
              case 5: a = std::min(a, x); break;
              case 6: a *= x; break;
              case 10: a += std::exp(x); break;
              default: a += x; break;
            }
          }
    for (float& a : acc) {
      if (op_ == 3) a /= static_cast<float>(count);
      if (op_ == 8) a = std::sqrt(a);
      if (op_ == 9 || op_ == 10) a = std::log(a);
      a *= coeff_;
    }
    int out_extent[4], out_dims = 0;
    if (keepdims_) {
      out_dims = s.dims;
      for (int i = 0; i < s.dims; i++) out_extent[i] = acc_extent[i];
    } else {
      for (int i = 0; i < s.dims; i++)
        if (!reduced[i]) out_extent[out_dims++] = s.extent[i];
      if (out_dims == 0) out_extent[out_dims++] = 1;
    }
    Mat flat(static_cast<int>(acc.size()), acc.data());
    Mat dense = flat.clone();
    switch (out_dims) {
      case 1: top = dense.reshape(out_extent[0]); break;
      case 2: top = dense.reshape(out_extent[1], out_extent[0]); break;
      case 3: top = dense.reshape(out_extent[2], out_extent[1], out_extent[0]); break;
      default: top = dense.reshape(out_extent[3], out_extent[2], out_extent[1], out_extent[0]); break;
    }
    return top.empty() ? -1 : 0;
  }

 private:
  int op_ = 0, reduce_all_ = 1, keepdims_ = 0;
  float coeff_ = 1.f;
  Mat axes_;
};

}  // namespace

Layer* create_reduction() { return new Reduction(); }

}  // namespace nn::cpu
