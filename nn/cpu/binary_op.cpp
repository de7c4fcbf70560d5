// BinaryOp (two blobs with broadcasting, or a blob and a scalar) and Eltwise.
//
// Broadcasting aligns the logical axes from the innermost (numpy style); an axis
// of extent 1 repeats. A 1-D operand whose length equals the other's outermost
// axis (and not its innermost) applies per channel, as older converters emit it.
#include <algorithm>
#include <cmath>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/elementwise.h"
#include "nn/cpu/shape_util.h"
#include "nn/layer.h"

namespace nn::cpu {

namespace {

float apply_op(int op, float a, float b) {
  switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return a / b;
    case 4: return std::max(a, b);
    case 5: return std::min(a, b);
    case 6: return std::pow(a, b);
    case 7: return b - a;
    case 8: return b / a;
    case 9: return std::pow(b, a);
    case 10: return std::atan2(a, b);
    default: return std::atan2(b, a);
  }
}

int broadcast(const Mat& a, const Mat& b, Mat& c, int op, const Option& opt) {
  if (a.elemsize != 4 || b.elemsize != 4 || a.elempack != 1 || b.elempack != 1 || a.empty() || b.empty()) return -1;
  const int dims = std::max(a.dims, b.dims);
  Shape la = logical_shape(a), lb = logical_shape(b);
  Shape sa = broadcast_aligned(a, dims, lb), sb = broadcast_aligned(b, dims, la);
  int extent[4];
  for (int i = 0; i < dims; i++) {
    if (sa.extent[i] != sb.extent[i] && sa.extent[i] != 1 && sb.extent[i] != 1) return -1;
    extent[i] = std::max(sa.extent[i], sb.extent[i]);
  }
  create_logical(c, dims, extent);
  if (c.empty()) return -100;
  Shape sc = logical_shape(c);
  for (int i = dims; i < 4; i++) extent[i] = 1, sa.stride[i] = sb.stride[i] = sc.stride[i] = 0;
  const float* pa = a;
  const float* pb = b;
  float* pc = c;
#pragma omp parallel for num_threads(opt.num_threads)
  for (int i0 = 0; i0 < extent[0]; i0++)
    for (int i1 = 0; i1 < extent[1]; i1++)
      for (int i2 = 0; i2 < extent[2]; i2++) {
        const float* ra = pa + i0 * sa.stride[0] + i1 * sa.stride[1] + i2 * sa.stride[2];
        const float* rb = pb + i0 * sb.stride[0] + i1 * sb.stride[1] + i2 * sb.stride[2];
        float* rc = pc + i0 * sc.stride[0] + i1 * sc.stride[1] + i2 * sc.stride[2];
        for (int i3 = 0; i3 < extent[3]; i3++) rc[i3 * sc.stride[3]] = apply_op(op, ra[i3 * sa.stride[3]], rb[i3 * sb.stride[3]]);
      }
  return 0;
}

class BinaryOp : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    op_ = pd.get(0, 0);
    with_scalar_ = pd.get(1, 0);
    b_ = pd.get(2, 0.f);
    one_blob_only = with_scalar_ != 0;
    support_inplace = with_scalar_ != 0;
    return op_ >= 0 && op_ <= 11 ? 0 : -1;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.size() != 2 || tops.size() != 1) return -1;
    return broadcast(bottoms[0], bottoms[1], tops[0], op_, opt);
  }
  int forward_inplace(Mat& m, const Option& opt) const override {
    if (m.elemsize != 4 || m.elempack != 1) return -1;
    const int op = op_;
    const float b = b_;
    for_each_element(m, opt, [op, b](float& x) { x = apply_op(op, x, b); });
    return 0;
  }

 private:
  int op_ = 0, with_scalar_ = 0;
  float b_ = 0.f;
};

class Eltwise : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    op_ = pd.get(0, 0);
    coeffs_ = pd.get(1, Mat());
    if (!coeffs_.empty() && !pd.is_float_array(1)) {
      Mat f(coeffs_.w);
      for (int i = 0; i < coeffs_.w; i++) f[i] = static_cast<float>(static_cast<const int*>(coeffs_.data)[i]);
      coeffs_ = f;
    }
    return op_ >= 0 && op_ <= 2 ? 0 : -1;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.empty() || tops.size() != 1) return -1;
    const Mat& first = bottoms[0];
    for (const Mat& m : bottoms)
      if (m.elemsize != 4 || m.elempack != 1 || m.dims != first.dims || m.w != first.w || m.h != first.h ||
          m.d != first.d || m.c != first.c)
        return -1;
    if (!coeffs_.empty() && coeffs_.w < static_cast<int>(bottoms.size())) return -1;
    Mat& top = tops[0];
    top.create_like(first);
    if (top.empty()) return -100;
    const size_t plane = static_cast<size_t>(first.w) * first.h * first.d;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < first.c; q++) {
      float* out = top.channel(q);
      for (size_t i = 0; i < plane; i++) {
        float acc = coeff(0) * static_cast<const float*>(bottoms[0].channel(q).data)[i];
        if (op_ != 1) acc = static_cast<const float*>(bottoms[0].channel(q).data)[i];
        for (size_t k = 1; k < bottoms.size(); k++) {
          const float v = static_cast<const float*>(bottoms[k].channel(q).data)[i];
          acc = op_ == 0 ? acc * v : (op_ == 1 ? acc + coeff(static_cast<int>(k)) * v : std::max(acc, v));
        }
        out[i] = acc;
      }
    }
    return 0;
  }

 private:
  float coeff(int i) const { return coeffs_.empty() ? 1.f : coeffs_[i]; }
  int op_ = 0;
  Mat coeffs_;
};

}  // namespace

Layer* create_binary_op() { return new BinaryOp(); }
Layer* create_eltwise() { return new Eltwise(); }

}  // namespace nn::cpu
