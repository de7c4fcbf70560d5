// Reduction over chosen logical axes (or all). coeff scales the reduced value.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/shape_util.h"
#include "nn/layer.h"
#include "nn/operation_types.h"

namespace nn::cpu {

namespace {

using Op = ReductionOperation;

// The input's axes aligned right to four, with the strides of the input and
// of the accumulator (0 along reduced axes).
struct Walk {
  int extent[4] = {1, 1, 1, 1};
  size_t in_stride[4] = {0, 0, 0, 0}, acc_stride[4] = {0, 0, 0, 0};
};

// step(acc, x) for every input value x with the accumulator of its place.
template <typename Step>
void accumulate(const float* in, const Walk& w, float* acc, Step step) {
  const int* e = w.extent;
  const size_t *is = w.in_stride, *as = w.acc_stride;
  for (int i0 = 0; i0 < e[0]; i0++)
    for (int i1 = 0; i1 < e[1]; i1++)
      for (int i2 = 0; i2 < e[2]; i2++)
        for (int i3 = 0; i3 < e[3]; i3++)
          step(acc[i0 * as[0] + i1 * as[1] + i2 * as[2] + i3 * as[3]], in[i0 * is[0] + i1 * is[1] + i2 * is[2] + i3]);
}

void accumulate(Op op, const float* in, const Walk& w, float* acc) {
  switch (op) {
    case Op::kSumAbs:
    case Op::kL1:
      return accumulate(in, w, acc, [](float& a, float x) { a += std::fabs(x); });
    case Op::kSumSquares:
    case Op::kL2:
      return accumulate(in, w, acc, [](float& a, float x) { a += x * x; });
    case Op::kMax:
      return accumulate(in, w, acc, [](float& a, float x) { a = std::max(a, x); });
    case Op::kMin:
      return accumulate(in, w, acc, [](float& a, float x) { a = std::min(a, x); });
    case Op::kProduct:
      return accumulate(in, w, acc, [](float& a, float x) { a *= x; });
    case Op::kLogSumExp:
      return accumulate(in, w, acc, [](float& a, float x) { a += std::exp(x); });
    case Op::kSum:
    case Op::kMean:
    case Op::kLogSum:
      return accumulate(in, w, acc, [](float& a, float x) { a += x; });
  }
}

// The accumulator's value before any input.
float initial_value(Op op) {
  if (op == Op::kMax) return -FLT_MAX;
  if (op == Op::kMin) return FLT_MAX;
  return op == Op::kProduct ? 1.f : 0.f;
}

// What the operation does to an accumulated value, then the scale.
void finish(Op op, std::vector<float>& acc, long long count, float coeff) {
  for (float& a : acc) {
    if (op == Op::kMean) a /= static_cast<float>(count);
    if (op == Op::kL2) a = std::sqrt(a);
    if (op == Op::kLogSum || op == Op::kLogSumExp) a = std::log(a);
    a *= coeff;
  }
}

// The accumulated values as a blob of out_dims logical axes.
Mat shaped(std::vector<float>& acc, int out_dims, const int* out_extent) {
  Mat flat(static_cast<int>(acc.size()), acc.data());
  Mat dense = flat.clone();
  switch (out_dims) {
    case 1:
      return dense.reshape(out_extent[0]);
    case 2:
      return dense.reshape(out_extent[1], out_extent[0]);
    case 3:
      return dense.reshape(out_extent[2], out_extent[1], out_extent[0]);
    default:
      return dense.reshape(out_extent[3], out_extent[2], out_extent[1], out_extent[0]);
  }
}

class Reduction : public Layer {
 public:
  Reduction() { one_blob_only = true; }
  int load_param(const ParamDict& pd) override {
    reduce_all_ = pd.get(1, 1);
    coeff_ = pd.get(2, 1.f);
    axes_ = pd.get(3, Mat());
    keepdims_ = pd.get(4, 0);
    const bool known = to_operation(pd.get(0, 0), Op::kSum, Op::kLogSumExp, op_);
    return known && !pd.is_float_array(3) ? kOk : kFailed;
  }

  int forward(const Mat& bottom, Mat& top, const Option&) const override {
    if (bottom.elemsize != 4 || bottom.elempack != 1) return kFailed;
    const Shape s = logical_shape(bottom);
    bool reduced[4] = {false, false, false, false};
    if (!reduced_axes(s, reduced)) return kFailed;
    // Accumulate into a dense buffer shaped like the input with reduced axes of extent 1.
    int acc_extent[4] = {1, 1, 1, 1};
    Walk walk;
    size_t acc_size = 1;
    long long count = 1;
    for (int i = s.dims - 1; i >= 0; i--) {
      const int k = 4 - s.dims + i;
      acc_extent[i] = reduced[i] ? 1 : s.extent[i];
      walk.extent[k] = s.extent[i];
      walk.in_stride[k] = s.stride[i];
      walk.acc_stride[k] = reduced[i] ? 0 : acc_size;
      acc_size *= acc_extent[i];
      if (reduced[i]) count *= s.extent[i];
    }
    std::vector<float> acc(acc_size, initial_value(op_));
    accumulate(op_, bottom, walk, acc.data());
    finish(op_, acc, count, coeff_);
    int out_extent[4], out_dims = 0;
    if (keepdims_) {
      out_dims = s.dims;
      for (int i = 0; i < s.dims; i++) out_extent[i] = acc_extent[i];
    } else {
      for (int i = 0; i < s.dims; i++)
        if (!reduced[i]) out_extent[out_dims++] = s.extent[i];
      if (out_dims == 0) out_extent[out_dims++] = 1;
    }
    top = shaped(acc, out_dims, out_extent);
    return top.empty() ? kFailed : kOk;
  }

 private:
  // Marks the logical axes to reduce: all, or those of the axes parameter.
  // False for an axis out of range.
  bool reduced_axes(const Shape& s, bool* reduced) const {
    if (reduce_all_ || axes_.empty()) {
      for (int i = 0; i < s.dims; i++) reduced[i] = true;
      return true;
    }
    for (int k = 0; k < axes_.w; k++) {
      const int a = normalize_axis(static_cast<const int*>(axes_.data)[k], s.dims);
      if (a < 0) return false;
      reduced[a] = true;
    }
    return true;
  }

  Op op_ = Op::kSum;
  int reduce_all_ = 1, keepdims_ = 0;
  float coeff_ = 1.f;
  Mat axes_;
};

}  // namespace

Layer* create_reduction() { return new Reduction(); }

}  // namespace nn::cpu
