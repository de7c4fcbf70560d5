// Activations on the device: one kernel for every element-wise activation,
// the function chosen by specialisation.
#include <cfloat>

#include "nn/vulkan/vulkan_layers.h"

namespace nn {

namespace {

// The kernel uses sfp, flat_index, buffer_ld1, buffer_st1 and activate from the sources that
// create_vulkan puts before it. act_type, act_a and act_b are specialisation ids 0 to 2.
const char* const kActivationKernel = R"(
layout (constant_id = 0) const int act_type = 0;
layout (constant_id = 1) const float act_a = 0;
layout (constant_id = 2) const float act_b = 0;
layout (binding = 0) readonly buffer bottom_blob { sfp bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_data[]; };
layout (push_constant) uniform parameter { int n; int width; } p;
void main() {
  int i = flat_index(p.width, p.n);
  if (i < 0) return;
  buffer_st1(top_data, i, activate(buffer_ld1(bottom_data, i), act_type, act_a, act_b));
}
)";

class VulkanActivationLayer : public VulkanLayer {
 public:
  VulkanActivationLayer(Layer* cpu, int kind) : VulkanLayer(cpu), kind_(kind) {}

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    if (!storable(bottom, opt)) return kFailed;
    top.create_like(bottom, cmd.blob_allocator(opt));
    if (top.empty()) return kNoBlob;
    // The output has the input's shape, with one invocation per element.
    return record_flat(cmd, *pipeline_, {bottom, top}, bottom.total());
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override {
    type_ = kind_;
    a_ = b_ = 0.f;
    switch (kind_) {
      case kActLeakyReLU:
        a_ = pd.get(0, 0.f);
        // LeakyReLU with slope 0 is plain ReLU, so it runs as that function.
        if (a_ == 0.f) type_ = kActReLU;
        break;
      case kActClip:
        // Clip with no bounds given uses the full float range, so every finite value passes
        // through.
        a_ = pd.get(0, -FLT_MAX);
        b_ = pd.get(1, FLT_MAX);
        break;
      case kActHardSigmoid:
      case kActHardSwish:
        a_ = pd.get(0, 0.2f);
        b_ = pd.get(1, 0.5f);
        break;
      case kActGELU:
        // Only whether the GELU flag is non-zero reaches the kernel, as 1 or 0.
        a_ = pd.get(0, 0) ? 1.f : 0.f;
        break;
      case kActELU:
        a_ = pd.get(0, 0.1f);
        break;
      default:
        break;
    }
    return kOk;
  }

  bool create_vulkan(const Option& opt) override {
    // The three values must stay in the order of constant ids 0, 1 and 2.
    std::vector<vk_specialization_type> spec(3);
    spec[0].i = type_;
    spec[1].f = a_;
    spec[2].f = b_;
    // The workgroup size is 64 by 1 by 1, matching the flat one-element-per-invocation indexing.
    pipeline_ = make_pipeline(std::string(kShaderHeader) + activation_source() + kFlatIndexSource + kActivationKernel,
                              opt, spec, 64, 1, 1);
    return pipeline_ != nullptr;
  }
  void destroy_vulkan() override { pipeline_.reset(); }

 private:
  int kind_;
  int type_ = kActNone;
  float a_ = 0.f, b_ = 0.f;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace

Layer* create_vulkan_activation(Layer* cpu, int kind) { return new VulkanActivationLayer(cpu, kind); }

}  // namespace nn
