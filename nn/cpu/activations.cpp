// Element-wise activation layers (and UnaryOp, Dropout): all in place.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "nn/cpu/cpu_layers.h"
#include "nn/cpu/elementwise.h"
#include "nn/layer.h"
#include "nn/operation_types.h"

namespace nn::cpu {

namespace {

// An in-place layer applying Op to every element; Op reads its params in load().
template <typename Op>
class ElementwiseLayer : public Layer {
 public:
  // The op acts on each float whatever its lane, so packed layouts are accepted as they are.
  ElementwiseLayer() {
    one_blob_only = true;
    support_inplace = true;
    support_packing = true;
  }
  int load_param(const ParamDict& pd) override { return op_.load(pd) ? kOk : kFailed; }
  int forward_inplace(Mat& m, const Option& opt) const override {
    // Only 32-bit floats are accepted, at 4 bytes per lane; for example, elempack 4 needs elemsize
    // 16.
    if (m.elemsize != 4u * m.elempack) return kFailed;
    const Op op = op_;
    for_each_element(m, opt, [&op](float& x) { x = op(x); });
    return kOk;
  }

 private:
  Op op_;
};

struct NoParams {
  bool load(const ParamDict&) { return true; }
};

struct ReLUOp {
  float slope = 0.f;
  bool load(const ParamDict& pd) {
    // A slope of 0 (the default) gives plain ReLU, and any other value gives the leaky form.
    slope = pd.get(0, 0.f);
    return true;
  }
  float operator()(float x) const { return x < 0.f ? x * slope : x; }
};

struct ClipOp {
  float lo = -FLT_MAX, hi = FLT_MAX;
  bool load(const ParamDict& pd) {
    lo = pd.get(0, -FLT_MAX);
    hi = pd.get(1, FLT_MAX);
    return true;
  }
  float operator()(float x) const { return std::min(std::max(x, lo), hi); }
};

struct SigmoidOp : NoParams {
  float operator()(float x) const { return 1.f / (1.f + std::exp(-x)); }
};

struct TanHOp : NoParams {
  float operator()(float x) const { return std::tanh(x); }
};

struct HardSigmoidOp {
  float alpha = 0.2f, beta = 0.5f;
  bool load(const ParamDict& pd) {
    alpha = pd.get(0, 0.2f);
    beta = pd.get(1, 0.5f);
    return true;
  }
  // With the defaults, x = -2.5 gives 0, x = 0 gives 0.5 and x = 2.5 gives 1.
  float operator()(float x) const { return std::min(std::max(x * alpha + beta, 0.f), 1.f); }
};

struct HardSwishOp {
  float alpha = 0.2f, beta = 0.5f;
  bool load(const ParamDict& pd) {
    alpha = pd.get(0, 0.2f);
    beta = pd.get(1, 0.5f);
    return true;
  }
  // The same clamp as HardSigmoidOp, times x; with the defaults, x = 1 gives 0.7.
  float operator()(float x) const { return x * std::min(std::max(x * alpha + beta, 0.f), 1.f); }
};

struct SwishOp : NoParams {
  float operator()(float x) const { return x / (1.f + std::exp(-x)); }
};

struct MishOp : NoParams {
  // For large x, exp overflows to infinity, and tanh then gives 1, so the result is x.
  float operator()(float x) const { return x * std::tanh(std::log1p(std::exp(x))); }
};

struct GELUOp {
  int fast = 0;
  bool load(const ParamDict& pd) {
    fast = pd.get(0, 0);
    return true;
  }
  float operator()(float x) const {
    // A nonzero id 0 selects this tanh form; zero selects the erfc form below.
    if (fast) return 0.5f * x * (1.f + std::tanh(0.79788452f * (x + 0.044715f * x * x * x)));
    return 0.5f * x * std::erfc(-0.70710678f * x);
  }
};

struct ELUOp {
  float alpha = 0.1f;
  bool load(const ParamDict& pd) {
    alpha = pd.get(0, 0.1f);
    return true;
  }
  float operator()(float x) const { return x < 0.f ? (std::exp(x) - 1.f) * alpha : x; }
};

struct DropoutOp {
  float scale = 1.f;
  bool load(const ParamDict& pd) {
    scale = pd.get(0, 1.f);
    return true;
  }
  // Every element is multiplied by id 0; the default of 1 leaves values unchanged.
  float operator()(float x) const { return x * scale; }
};

struct UnaryOp {
  UnaryOperation type = UnaryOperation::kAbs;
  bool load(const ParamDict& pd) {
    // load_param fails when to_operation refuses id 0 for the range kAbs to kTanh.
    return to_operation(pd.get(0, 0), UnaryOperation::kAbs, UnaryOperation::kTanh, type);
  }
  float operator()(float x) const {
    switch (type) {
      case UnaryOperation::kAbs:
        return std::fabs(x);
      case UnaryOperation::kNeg:
        return -x;
      case UnaryOperation::kFloor:
        return std::floor(x);
      case UnaryOperation::kCeil:
        return std::ceil(x);
      case UnaryOperation::kSquare:
        return x * x;
      case UnaryOperation::kSqrt:
        return std::sqrt(x);
      case UnaryOperation::kRsqrt:
        return 1.f / std::sqrt(x);
      case UnaryOperation::kExp:
        return std::exp(x);
      case UnaryOperation::kLog:
        return std::log(x);
      case UnaryOperation::kSin:
        return std::sin(x);
      case UnaryOperation::kCos:
        return std::cos(x);
      case UnaryOperation::kTan:
        return std::tan(x);
      case UnaryOperation::kAsin:
        return std::asin(x);
      case UnaryOperation::kAcos:
        return std::acos(x);
      case UnaryOperation::kAtan:
        return std::atan(x);
      case UnaryOperation::kReciprocal:
        return 1.f / x;
      case UnaryOperation::kTanh:
        // kTanh breaks out to the tanh after the switch, which also serves any value the switch
        // does not name.
        break;
    }
    return std::tanh(x);
  }
};

class PReLU : public Layer {
 public:
  PReLU() {
    one_blob_only = true;
    support_inplace = true;
    support_packing = true;
  }
  int load_param(const ParamDict& pd) override {
    num_slope_ = pd.get(0, 0);
    // One slope is shared by every channel; more than one gives one slope per channel.
    return num_slope_ > 0 ? kOk : kFailed;
  }
  int load_model(const ModelBin& mb) override {
    slope_ = mb.load(num_slope_, 1);
    // An empty Mat means the slopes could not be read.
    return slope_.empty() ? kFailed : kOk;
  }
  int forward_inplace(Mat& m, const Option& opt) const override {
    const int pack = m.elempack;
    // Packed blobs must have at least three dimensions because forward_blocked walks them channel
    // group by channel group.
    if (m.elemsize != 4u * pack || (pack > 1 && m.dims < 3)) return kFailed;
    // Per-channel slopes must match the channel count: for example, 8 groups of 4 lanes need 32
    // slopes.
    if (num_slope_ > 1 && channel_count(m) * pack != num_slope_) return kFailed;
    if (pack == 1) {
      for_each_channel(m, opt, [&](int q, float* p, size_t n) {
        // Channel q takes slope q, or slope 0 when one slope is shared.
        const float s = slope_[num_slope_ > 1 ? q : 0];
        for (size_t i = 0; i < n; i++) p[i] = p[i] < 0.f ? p[i] * s : p[i];
      });
      return kOk;
    }
    forward_blocked(m, opt);
    return kOk;
  }

 private:
  // Channel group q holds channels q·pack to q·pack + pack - 1, one per lane.
  void forward_blocked(Mat& m, const Option& opt) const {
    const int pack = m.elempack;
    // The pixels of one channel group, each holding pack consecutive lanes.
    const size_t pixels = static_cast<size_t>(m.w) * m.h * m.d;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < m.c; q++) {
      float* p = m.channel(q);
      // Group q starts at slope q·pack; for example, q = 2 with pack 4 uses slopes 8 to 11, with
      // lane k taking s[k]. A shared slope stays at s[0].
      const float* s = static_cast<const float*>(slope_) + (num_slope_ > 1 ? static_cast<size_t>(q) * pack : 0);
      for (size_t i = 0; i < pixels; i++, p += pack)
        for (int k = 0; k < pack; k++) p[k] = p[k] < 0.f ? p[k] * s[num_slope_ > 1 ? k : 0] : p[k];
    }
  }

  int num_slope_ = 0;
  Mat slope_;
};

}  // namespace

Layer* create_relu() { return new ElementwiseLayer<ReLUOp>(); }
Layer* create_clip() { return new ElementwiseLayer<ClipOp>(); }
Layer* create_sigmoid() { return new ElementwiseLayer<SigmoidOp>(); }
Layer* create_tanh() { return new ElementwiseLayer<TanHOp>(); }
Layer* create_hard_sigmoid() { return new ElementwiseLayer<HardSigmoidOp>(); }
Layer* create_hard_swish() { return new ElementwiseLayer<HardSwishOp>(); }
Layer* create_swish() { return new ElementwiseLayer<SwishOp>(); }
Layer* create_mish() { return new ElementwiseLayer<MishOp>(); }
Layer* create_gelu() { return new ElementwiseLayer<GELUOp>(); }
Layer* create_elu() { return new ElementwiseLayer<ELUOp>(); }
Layer* create_dropout() { return new ElementwiseLayer<DropoutOp>(); }
Layer* create_unary_op() { return new ElementwiseLayer<UnaryOp>(); }
// PReLU is the only layer here that reads weights in load_model; the elementwise layers need only
// their params.
Layer* create_prelu() { return new PReLU(); }

}  // namespace nn::cpu
