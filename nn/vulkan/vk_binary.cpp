// BinaryOp (broadcasting over up to four logical axes, or with a scalar) and
// Eltwise on the device.
#include "nn/cpu/binary_params.h"
#include "nn/cpu/shape_util.h"
#include "nn/operation_types.h"
#include "nn/vulkan/glsl_constants.h"
#include "nn/vulkan/vulkan_layers.h"

namespace nn {

namespace {

// Emits the BinaryOperation values as GLSL constants, so the kernel's op_type comparisons use the
// same numbers as the CPU enum.
std::string binary_operations() {
  using Op = BinaryOperation;
  return glsl_constants({{"OP_ADD", Op::kAdd},
                         {"OP_SUB", Op::kSub},
                         {"OP_MUL", Op::kMul},
                         {"OP_DIV", Op::kDiv},
                         {"OP_MAX", Op::kMax},
                         {"OP_MIN", Op::kMin},
                         {"OP_POW", Op::kPow},
                         {"OP_RSUB", Op::kRSub},
                         {"OP_RDIV", Op::kRDiv},
                         {"OP_RPOW", Op::kRPow},
                         {"OP_ATAN2", Op::kAtan2}});
}

// e1 to e3 are the output's inner three extents, and sa, sb and sc are the strides of a, b and c
// for axes 0 to 3. When with_scalar is 1, b comes from scalar_b instead of b_data. An op_type
// matching none of the listed constants gives atan(b, a).
const char* const kBinaryKernel = R"(
layout (constant_id = 0) const int op_type = 0;
layout (constant_id = 1) const int with_scalar = 0;
layout (constant_id = 2) const float scalar_b = 0;
layout (binding = 0) readonly buffer a_blob { sfp a_data[]; };
layout (binding = 1) readonly buffer b_blob { sfp b_data[]; };
layout (binding = 2) writeonly buffer c_blob { sfp c_data[]; };
layout (push_constant) uniform parameter {
  int e1; int e2; int e3;
  int sa0; int sa1; int sa2; int sa3;
  int sb0; int sb1; int sb2; int sb3;
  int sc0; int sc1; int sc2; int sc3;
  int n; int width;
} p;
float apply_op(float a, float b) {
  if (op_type == OP_ADD) return a + b;
  if (op_type == OP_SUB) return a - b;
  if (op_type == OP_MUL) return a * b;
  if (op_type == OP_DIV) return a / b;
  if (op_type == OP_MAX) return max(a, b);
  if (op_type == OP_MIN) return min(a, b);
  if (op_type == OP_POW) return pow(a, b);
  if (op_type == OP_RSUB) return b - a;
  if (op_type == OP_RDIV) return b / a;
  if (op_type == OP_RPOW) return pow(b, a);
  if (op_type == OP_ATAN2) return atan(a, b);
  return atan(b, a);
}
void main() {
  int i = flat_index(p.width, p.n);
  if (i < 0) return;
  ivec4 x = split_axes(i, p.e1, p.e2, p.e3);
  float a = buffer_ld1(a_data, x.x * p.sa0 + x.y * p.sa1 + x.z * p.sa2 + x.w * p.sa3);
  float b = with_scalar == 1 ? scalar_b : buffer_ld1(b_data, x.x * p.sb0 + x.y * p.sb1 + x.z * p.sb2 + x.w * p.sb3);
  buffer_st1(c_data, x.x * p.sc0 + x.y * p.sc1 + x.z * p.sc2 + x.w * p.sc3, apply_op(a, b));
}
)";

// Four axes, outermost first, with the strides of a logical shape.
struct Axes {
  // Unused outer axes keep extent 1 and stride 0, so they add nothing to an offset.
  int extent[4] = {1, 1, 1, 1};
  int stride[4] = {0, 0, 0, 0};
};

// Right-aligns the shape's axes into the four slots: dims 2 with extents {3, 5} and strides {5, 1}
// gives extents {1, 1, 3, 5} and strides {0, 0, 5, 1}.
Axes to_axes(const cpu::Shape& s, int dims) {
  Axes a;
  for (int i = 0; i < dims; i++) {
    a.extent[4 - dims + i] = s.extent[i];
    a.stride[4 - dims + i] = static_cast<int>(s.stride[i]);
  }
  return a;
}

class VulkanBinaryOpLayer : public VulkanLayer {
 public:
  explicit VulkanBinaryOpLayer(Layer* cpu) : VulkanLayer(cpu) {}

  int forward(const std::vector<VkMat>& bottoms, std::vector<VkMat>& tops, VkCompute& cmd,
              const Option& opt) const override {
    if (bottoms.size() != 2 || tops.size() != 1 || !storable(bottoms[0], opt) || !storable(bottoms[1], opt))
      return kFailed;
    cpu::Broadcast bc;
    // broadcast_operands yields the result shape and the strides used to read each input;
    // incompatible shapes fail here.
    if (!cpu::broadcast_operands(bottoms[0], bottoms[1], bc)) return kFailed;
    // The result takes a's element size.
    create_logical(tops[0], bc.dims, bc.extent, bottoms[0].elemsize, cmd.blob_allocator(opt));
    if (tops[0].empty()) return kNoBlob;
    const Axes xa = to_axes(bc.a, bc.dims), xb = to_axes(bc.b, bc.dims);
    const Axes xc = to_axes(cpu::logical_shape(tops[0]), bc.dims);
    // The 15 values fill the push-constant block from e1 through sc3, in order: three inner
    // extents, then four strides each for a, b and c.
    std::vector<vk_constant_type> k(15);
    for (int i = 0; i < 3; i++) k[i].i = xc.extent[i + 1];
    for (int i = 0; i < 4; i++) {
      k[3 + i].i = xa.stride[i];
      k[7 + i].i = xb.stride[i];
      k[11 + i].i = xc.stride[i];
    }
    // There is one invocation per output element, the product of all four extents: extents {1, 2,
    // 3, 4} give 24.
    const size_t n = static_cast<size_t>(xc.extent[0]) * xc.extent[1] * xc.extent[2] * xc.extent[3];
    return record_flat(cmd, *pipeline_, {bottoms[0], bottoms[1], tops[0]}, n, k);
  }

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    if (!storable(bottom, opt)) return kFailed;
    top.create_like(bottom, cmd.blob_allocator(opt));
    if (top.empty()) return kNoBlob;
    // Blob and result share one layout: one flat axis.
    std::vector<vk_constant_type> k(15);
    // With e1 = e2 = 1 and e3 = total, and only the innermost strides sa3, sb3 and sc3 set to 1,
    // offsets follow the last axis alone.
    k[0].i = k[1].i = 1;
    k[2].i = static_cast<int>(bottom.total());
    k[6].i = k[10].i = k[14].i = 1;
    // The empty VkMat fills binding 1, which the kernel reads only when with_scalar is 0.
    return record_flat(cmd, *pipeline_, {bottom, VkMat(), top}, bottom.total(), k);
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override { return cpu::read_binary_op_params(pd, p_) ? kOk : kFailed; }
  bool create_vulkan(const Option& opt) override {
    std::vector<vk_specialization_type> s(3);
    s[0].i = static_cast<int>(p_.op);
    s[1].i = p_.with_scalar ? 1 : 0;
    s[2].f = p_.b;
    // The operation, the scalar flag and the scalar value are fixed per layer by specialisation,
    // with a workgroup of 64 by 1 by 1.
    pipeline_ = make_pipeline(std::string(kShaderHeader) + binary_operations() + kFlatIndexSource + kBinaryKernel, opt,
                              s, 64, 1, 1);
    return pipeline_ != nullptr;
  }
  void destroy_vulkan() override { pipeline_.reset(); }

 private:
  cpu::BinaryOpParams p_;
  std::unique_ptr<Pipeline> pipeline_;
};

// One pairwise step of Eltwise: c = a * b, ca * a + cb * b or max(a, b).
const char* const kEltwiseKernel = R"(
layout (constant_id = 0) const int op_type = 0;
layout (binding = 0) readonly buffer a_blob { sfp a_data[]; };
layout (binding = 1) readonly buffer b_blob { sfp b_data[]; };
layout (binding = 2) writeonly buffer c_blob { sfp c_data[]; };
layout (push_constant) uniform parameter { float ca; float cb; int n; int width; } p;
void main() {
  int i = flat_index(p.width, p.n);
  if (i < 0) return;
  float a = buffer_ld1(a_data, i);
  float b = buffer_ld1(b_data, i);
  float v = op_type == OP_PRODUCT ? a * b : (op_type == OP_SUM ? p.ca * a + p.cb * b : max(a, b));
  buffer_st1(c_data, i, v);
}
)";

class VulkanEltwiseLayer : public VulkanLayer {
 public:
  explicit VulkanEltwiseLayer(Layer* cpu) : VulkanLayer(cpu) {}

  int forward(const std::vector<VkMat>& bottoms, std::vector<VkMat>& tops, VkCompute& cmd,
              const Option& opt) const override {
    if (bottoms.size() < 2 || tops.size() != 1) return kFailed;
    // When coefficients are given, there must be at least one per input.
    if (!p_.coeffs.empty() && p_.coeffs.w < static_cast<int>(bottoms.size())) return kFailed;
    const VkMat& first = bottoms[0];
    // Every input must match the first in dims and all four extents, since the kernel reads both
    // inputs and writes the output at the same flat index.
    for (const VkMat& m : bottoms)
      if (!storable(m, opt) || m.dims != first.dims || m.w != first.w || m.h != first.h || m.d != first.d ||
          m.c != first.c)
        return kFailed;
    VkMat acc = bottoms[0];
    // Inputs are folded pairwise, each step writing a new blob. With three inputs and coefficients
    // c0, c1, c2, the sum is first c0*a0 + c1*a1, then 1*that + c2*a2; product and max ignore the
    // coefficients.
    for (size_t k = 1; k < bottoms.size(); k++) {
      VkMat out;
      out.create_like(first, cmd.blob_allocator(opt));
      if (out.empty()) return kNoBlob;
      std::vector<vk_constant_type> c(2);
      // The first input's coefficient is applied once, in the first step; later steps keep the
      // accumulated value unscaled.
      c[0].f = k == 1 ? p_.coeff(0) : 1.f;
      c[1].f = p_.coeff(static_cast<int>(k));
      // A failed record returns kFailed and leaves tops unset.
      if (record_flat(cmd, *pipeline_, {acc, bottoms[k], out}, first.total(), c) != 0) return kFailed;
      // The step's output becomes the left operand of the next step.
      acc = out;
    }
    tops[0] = acc;
    return kOk;
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override { return cpu::read_eltwise_params(pd, p_) ? kOk : kFailed; }
  bool create_vulkan(const Option& opt) override {
    if (bottoms.size() < 2) return false;  // a single input is a copy, left to the CPU
    std::vector<vk_specialization_type> s(1);
    s[0].i = static_cast<int>(p_.op);
    // OP_PRODUCT and OP_SUM come from the CPU enum; any other operation takes the kernel's max
    // branch.
    const std::string operations =
        glsl_constants({{"OP_PRODUCT", EltwiseOperation::kProduct}, {"OP_SUM", EltwiseOperation::kSum}});
    pipeline_ =
        make_pipeline(std::string(kShaderHeader) + operations + kFlatIndexSource + kEltwiseKernel, opt, s, 64, 1, 1);
    return pipeline_ != nullptr;
  }
  void destroy_vulkan() override { pipeline_.reset(); }

 private:
  cpu::EltwiseParams p_;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace

Layer* create_vulkan_binary_op(Layer* cpu) { return new VulkanBinaryOpLayer(cpu); }
Layer* create_vulkan_eltwise(Layer* cpu) { return new VulkanEltwiseLayer(cpu); }

}  // namespace nn
