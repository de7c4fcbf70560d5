// BinaryOp (two blobs with broadcasting, or a blob and a scalar) and Eltwise.
//
// Broadcasting: an axis of extent 1 repeats; a lower-rank operand lines up with
// the other's outermost axes (see broadcast_operands).
#include <algorithm>
#include <cmath>

#include "nn/cpu/binary_params.h"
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
  Broadcast bc;
  if (!broadcast_operands(a, b, bc)) return -1;
  create_logical(c, bc.dims, bc.extent);
  if (c.empty()) return -100;
  // Axes past dims have extent 1 and stride 0 in all three.
  const Shape &sa = bc.a, &sb = bc.b, sc = logical_shape(c);
  const int* extent = bc.extent;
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
    const bool ok = read_binary_op_params(pd, p_);
    one_blob_only = p_.with_scalar != 0;
    support_inplace = p_.with_scalar != 0;
    return ok ? 0 : -1;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.size() != 2 || tops.size() != 1) return -1;
    return broadcast(bottoms[0], bottoms[1], tops[0], p_.op, opt);
  }
  int forward_inplace(Mat& m, const Option& opt) const override {
    if (m.elemsize != 4 || m.elempack != 1) return -1;
    const int op = p_.op;
    const float b = p_.b;
    for_each_element(m, opt, [op, b](float& x) { x = apply_op(op, x, b); });
    return 0;
  }

 private:
  BinaryOpParams p_;
};

class Eltwise : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    return read_eltwise_params(pd, p_) ? 0 : -1;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.empty() || tops.size() != 1) return -1;
    const Mat& first = bottoms[0];
    for (const Mat& m : bottoms)
      if (m.elemsize != 4 || m.elempack != 1 || m.dims != first.dims || m.w != first.w || m.h != first.h ||
          m.d != first.d || m.c != first.c)
        return -1;
    if (!p_.coeffs.empty() && p_.coeffs.w < static_cast<int>(bottoms.size())) return -1;
    Mat& top = tops[0];
    top.create_like(first);
    if (top.empty()) return -100;
    const size_t plane = static_cast<size_t>(first.w) * first.h * first.d;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < first.c; q++) {
      float* out = top.channel(q);
      for (size_t i = 0; i < plane; i++) {
        float acc = p_.coeff(0) * static_cast<const float*>(bottoms[0].channel(q).data)[i];
        if (p_.op != 1) acc = static_cast<const float*>(bottoms[0].channel(q).data)[i];
        for (size_t k = 1; k < bottoms.size(); k++) {
          const float v = static_cast<const float*>(bottoms[k].channel(q).data)[i];
          acc = p_.op == 0 ? acc * v : (p_.op == 1 ? acc + p_.coeff(static_cast<int>(k)) * v : std::max(acc, v));
        }
        out[i] = acc;
      }
    }
    return 0;
  }

 private:
  EltwiseParams p_;
};

}  // namespace

bool read_binary_op_params(const ParamDict& pd, BinaryOpParams& p) {
  p.op = pd.get(0, 0);
  p.with_scalar = pd.get(1, 0);
  p.b = pd.get(2, 0.f);
  return p.op >= 0 && p.op <= 11;
}

bool read_eltwise_params(const ParamDict& pd, EltwiseParams& p) {
  p.op = pd.get(0, 0);
  p.coeffs = pd.get(1, Mat());
  if (!p.coeffs.empty() && !pd.is_float_array(1)) {
    Mat f(p.coeffs.w);
    for (int i = 0; i < p.coeffs.w; i++) f[i] = static_cast<float>(static_cast<const int*>(p.coeffs.data)[i]);
    p.coeffs = f;
  }
  return p.op >= 0 && p.op <= 2;
}

Layer* create_binary_op() { return new BinaryOp(); }
Layer* create_eltwise() { return new Eltwise(); }

}  // namespace nn::cpu
