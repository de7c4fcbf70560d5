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

float apply_op(BinaryOperation op, float a, float b) {
  switch (op) {
    case BinaryOperation::kAdd:
      return a + b;
    case BinaryOperation::kSub:
      return a - b;
    case BinaryOperation::kMul:
      return a * b;
    case BinaryOperation::kDiv:
      return a / b;
    case BinaryOperation::kMax:
      return std::max(a, b);
    case BinaryOperation::kMin:
      return std::min(a, b);
    case BinaryOperation::kPow:
      return std::pow(a, b);
    case BinaryOperation::kRSub:
      return b - a;
    case BinaryOperation::kRDiv:
      return b / a;
    case BinaryOperation::kRPow:
      return std::pow(b, a);
    case BinaryOperation::kAtan2:
      return std::atan2(a, b);
    case BinaryOperation::kRAtan2:
      break;
  }
  return std::atan2(b, a);
}

// Calls body with the operation as a function object, so that the loops inline it.
template <typename Body>
void with_op(BinaryOperation op, Body body) {
  switch (op) {
    case BinaryOperation::kAdd:
      return body([](float a, float b) { return a + b; });
    case BinaryOperation::kSub:
      return body([](float a, float b) { return a - b; });
    case BinaryOperation::kMul:
      return body([](float a, float b) { return a * b; });
    case BinaryOperation::kDiv:
      return body([](float a, float b) { return a / b; });
    default:
      return body([op](float a, float b) { return apply_op(op, a, b); });
  }
}

bool same_layout(const Mat& a, const Mat& b) {
  return a.dims == b.dims && a.w == b.w && a.h == b.h && a.d == b.d && a.c == b.c && a.elempack == b.elempack &&
         a.elemsize == b.elemsize;
}

// One value per channel of a 3-D blob (C, C x 1 or C x 1 x 1 floats), as
// squeeze-and-excitation blocks scale their input.
bool per_channel(const Mat& a, const Mat& b) {
  const int channels = a.c * a.elempack;
  if (a.dims != 3 || b.elempack != 1) return false;
  return (b.dims == 1 && b.w == channels) || (b.dims == 3 && b.w == 1 && b.h == 1 && b.c == channels);
}

bool unshared(const Mat& m) { return m.refcount && m.refcount->load() == 1; }

// The result of a fast form goes over an operand of its shape that nobody else holds.
void place_result(const Mat& a, const Mat& b, bool same, Mat& c) {
  if (unshared(a))
    c = a;
  else if (same && unshared(b))
    c = b;
  c.create_like(a);
}

// n values of a run starting at lane `lane` of its channel block, each with
// its channel's scale (lane l of the block takes scale[l]).
template <typename F>
inline void scale_run(F f, const float* pa, const float* scale, float* pc, size_t n, size_t lane, int pack) {
  size_t i = 0;
  for (; i < n && lane != 0; i++, lane = (lane + 1) % pack) pc[i] = f(pa[i], scale[lane]);
  for (; i + pack <= n; i += pack)
    for (int l = 0; l < pack; l++) pc[i + l] = f(pa[i + l], scale[l]);
  for (int l = 0; i < n; i++, l++) pc[i] = f(pa[i], scale[l]);
}

// The forms that need no index arithmetic, on any layout; false for the rest.
bool binary_fast(const Mat& a, const Mat& b, Mat& c, BinaryOperation op, const Option& opt) {
  const bool same = same_layout(a, b) && a.cstep == b.cstep, scale_a = !same && per_channel(a, b);
  if (!same && !scale_a) return false;
  place_result(a, b, same, c);
  if (c.empty()) return true;
  if (c.cstep != a.cstep) return false;  // a view with its own channel step
  // Element-wise over c; the offset of each run is the same in a and b when they share a layout.
  const float* base_c = c;
  const size_t step = a.cstep * a.elempack;
  const int pack = a.elempack;
  with_op(op, [&](auto f) {
    for_each_run(c, opt, [&](float* pc, size_t n) {
      const size_t at = static_cast<size_t>(pc - base_c);
      const float* pa = static_cast<const float*>(a.data) + at;
      if (same) {
        const float* pb = static_cast<const float*>(b.data) + at;
        for (size_t i = 0; i < n; i++) pc[i] = f(pa[i], pb[i]);
        return;
      }
      // Lane l of channel block q is channel q * pack + l; a run stays in one block.
      const float* scale = static_cast<const float*>(b.data) + (at / step) * pack;
      scale_run(f, pa, scale, pc, n, (at % step) % pack, pack);
    });
  });
  return true;
}

bool same_logical_shape(const Mat& a, const Mat& b) {
  return a.dims == b.dims && a.w == b.w && a.h == b.h && a.d == b.d && a.c * a.elempack == b.c * b.elempack;
}

// The general form over plain operands: every axis broadcast by its strides.
int broadcast_strided(const Mat& a, const Mat& b, Mat& c, BinaryOperation op, const Option& opt) {
  Broadcast bc;
  if (!broadcast_operands(a, b, bc)) return kFailed;
  create_logical(c, bc.dims, bc.extent);
  if (c.empty()) return kNoBlob;
  // Axes past dims have extent 1 and stride 0 in all three.
  const Shape &sa = bc.a, &sb = bc.b, sc = logical_shape(c);
  const int* extent = bc.extent;
  const float* pa = a;
  const float* pb = b;
  float* pc = c;
  const int threads = threads_for(c.total(), opt);
  with_op(op, [&](auto f) {
#pragma omp parallel for num_threads(threads) if (threads > 1)
    for (int i0 = 0; i0 < extent[0]; i0++)
      for (int i1 = 0; i1 < extent[1]; i1++)
        for (int i2 = 0; i2 < extent[2]; i2++) {
          const float* ra = pa + i0 * sa.stride[0] + i1 * sa.stride[1] + i2 * sa.stride[2];
          const float* rb = pb + i0 * sb.stride[0] + i1 * sb.stride[1] + i2 * sb.stride[2];
          float* rc = pc + i0 * sc.stride[0] + i1 * sc.stride[1] + i2 * sc.stride[2];
          for (int i3 = 0; i3 < extent[3]; i3++)
            rc[i3 * sc.stride[3]] = f(ra[i3 * sa.stride[3]], rb[i3 * sb.stride[3]]);
        }
  });
  return kOk;
}

// Equal shapes in two layouts (a blocked convolution output and a plain
// one): one operand takes the other's layout, and the result stays blocked.
// False when the fast forms do not serve them even so.
bool binary_packing_matched(const Mat& a_in, const Mat& b_in, Mat& c, BinaryOperation op, const Option& opt, int& ret) {
  Mat a = a_in, b = b_in;
  if (a.elempack < b.elempack)
    convert_packing(a_in, a, b_in.elempack, opt);
  else
    convert_packing(b_in, b, a_in.elempack, opt);
  if (a.empty() || b.empty()) {
    ret = kNoBlob;
    return true;
  }
  if (!binary_fast(a, b, c, op, opt)) return false;
  ret = c.empty() ? kNoBlob : kOk;
  return true;
}

int broadcast(const Mat& a_in, const Mat& b_in, Mat& c, BinaryOperation op, const Option& opt) {
  if (a_in.elemsize != 4u * a_in.elempack || b_in.elemsize != 4u * b_in.elempack || a_in.empty() || b_in.empty())
    return kFailed;
  if (binary_fast(a_in, b_in, c, op, opt)) return c.empty() ? kNoBlob : kOk;
  int ret = kOk;
  if (same_logical_shape(a_in, b_in) && a_in.elempack != b_in.elempack &&
      binary_packing_matched(a_in, b_in, c, op, opt, ret))
    return ret;
  Mat a = a_in, b = b_in;
  if (a.elempack != 1) convert_packing(a_in, a, 1, opt);
  if (b.elempack != 1) convert_packing(b_in, b, 1, opt);
  if (a.empty() || b.empty()) return kNoBlob;
  if (binary_fast(a, b, c, op, opt)) return c.empty() ? kNoBlob : kOk;
  return broadcast_strided(a, b, c, op, opt);
}

class BinaryOp : public Layer {
 public:
  int load_param(const ParamDict& pd) override {
    const bool ok = read_binary_op_params(pd, p_);
    one_blob_only = p_.with_scalar != 0;
    support_inplace = p_.with_scalar != 0;
    support_packing = true;
    return ok ? kOk : kFailed;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.size() != 2 || tops.size() != 1) return kFailed;
    return broadcast(bottoms[0], bottoms[1], tops[0], p_.op, opt);
  }
  int forward_inplace(Mat& m, const Option& opt) const override {
    if (m.elemsize != 4u * m.elempack) return kFailed;
    const float b = p_.b;
    with_op(p_.op, [&](auto f) { for_each_element(m, opt, [&f, b](float& x) { x = f(x, b); }); });
    return kOk;
  }

 private:
  BinaryOpParams p_;
};

class Eltwise : public Layer {
 public:
  int load_param(const ParamDict& pd) override { return read_eltwise_params(pd, p_) ? kOk : kFailed; }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const Option& opt) const override {
    if (bottoms.empty() || tops.size() != 1) return kFailed;
    const Mat& first = bottoms[0];
    for (const Mat& m : bottoms)
      if (m.elemsize != 4 || m.elempack != 1 || m.dims != first.dims || m.w != first.w || m.h != first.h ||
          m.d != first.d || m.c != first.c)
        return kFailed;
    if (!p_.coeffs.empty() && p_.coeffs.w < static_cast<int>(bottoms.size())) return kFailed;
    Mat& top = tops[0];
    top.create_like(first);
    if (top.empty()) return kNoBlob;
    const size_t plane = static_cast<size_t>(first.w) * first.h * first.d;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < first.c; q++) combine_channel(bottoms, q, top.channel(q), plane);
    return kOk;
  }

 private:
  // Channel q of the result: the first input's values, then each further
  // input's combined into them in order.
  void combine_channel(const std::vector<Mat>& bottoms, int q, float* out, size_t plane) const {
    const float* first = bottoms[0].channel(q);
    const float c0 = p_.op == EltwiseOperation::kSum ? p_.coeff(0) : 1.f;
    for (size_t i = 0; i < plane; i++) out[i] = p_.op == EltwiseOperation::kSum ? c0 * first[i] : first[i];
    for (size_t k = 1; k < bottoms.size(); k++) {
      const float* in = bottoms[k].channel(q);
      const float ck = p_.coeff(static_cast<int>(k));
      switch (p_.op) {
        case EltwiseOperation::kProduct:
          for (size_t i = 0; i < plane; i++) out[i] *= in[i];
          break;
        case EltwiseOperation::kSum:
          for (size_t i = 0; i < plane; i++) out[i] += ck * in[i];
          break;
        case EltwiseOperation::kMax:
          for (size_t i = 0; i < plane; i++) out[i] = std::max(out[i], in[i]);
          break;
      }
    }
  }

  EltwiseParams p_;
};

}  // namespace

bool read_binary_op_params(const ParamDict& pd, BinaryOpParams& p) {
  p.with_scalar = pd.get(1, 0);
  p.b = pd.get(2, 0.f);
  return to_operation(pd.get(0, 0), BinaryOperation::kAdd, BinaryOperation::kRAtan2, p.op);
}

bool read_eltwise_params(const ParamDict& pd, EltwiseParams& p) {
  p.coeffs = pd.get(1, Mat());
  if (!p.coeffs.empty() && !pd.is_float_array(1)) {
    Mat f(p.coeffs.w);
    for (int i = 0; i < p.coeffs.w; i++) f[i] = static_cast<float>(static_cast<const int*>(p.coeffs.data)[i]);
    p.coeffs = f;
  }
  return to_operation(pd.get(0, 0), EltwiseOperation::kProduct, EltwiseOperation::kMax, p.op);
}

Layer* create_binary_op() { return new BinaryOp(); }
Layer* create_eltwise() { return new Eltwise(); }

}  // namespace nn::cpu
