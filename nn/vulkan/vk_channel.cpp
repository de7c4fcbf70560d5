// Per-channel layers on the device (BatchNorm, Scale, Bias, PReLU) and Split,
// which shares its input: device kernels never write into their inputs.
#include <cmath>

#include "nn/vulkan/vulkan_layers.h"

namespace nn {

namespace {

// A channel is a plane of a 3-D or 4-D blob, a row of a 2-D blob and an
// element of a 1-D blob, as on the CPU.
const char* const kChannelKernel = R"(
layout (constant_id = 0) const int prelu = 0;
layout (binding = 0) readonly buffer bottom_blob { sfp bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_data[]; };
layout (binding = 2) readonly buffer a_blob { float a_data[]; };
layout (binding = 3) readonly buffer b_blob { float b_data[]; };
layout (push_constant) uniform parameter { int step; int one_value; int n; int width; } p;
void main() {
  int i = flat_index(p.width, p.n);
  if (i < 0) return;
  int q = p.one_value == 1 ? 0 : i / p.step;
  float x = buffer_ld1(bottom_data, i);
  float v = prelu == 1 ? (x < 0.0 ? x * a_data[q] : x) : x * a_data[q] + b_data[q];
  buffer_st1(top_data, i, v);
}
)";

int channel_count(const VkMat& m) { return m.dims == 1 ? m.w : (m.dims == 2 ? m.h : m.c); }

class VulkanChannelLayer : public VulkanLayer {
 public:
  enum Kind { kBatchNorm, kScale, kBias, kPReLU };
  VulkanChannelLayer(Layer* cpu, Kind kind) : VulkanLayer(cpu), kind_(kind) {}

  int forward(const VkMat& bottom, VkMat& top, VkCompute& cmd, const Option& opt) const override {
    if (!storable(bottom, opt)) return kFailed;
    const int channels = channel_count(bottom);
    const bool one_value = kind_ == kPReLU && count_ == 1;
    if (kind_ == kScale ? count_ < channels : (!one_value && count_ != channels)) return kFailed;
    top.create_like(bottom, cmd.blob_allocator(opt));
    if (top.empty()) return kNoBlob;
    std::vector<vk_constant_type> k(2);
    k[0].i = bottom.dims == 1 ? 1 : (bottom.dims == 2 ? bottom.w : static_cast<int>(bottom.cstep));
    k[1].i = one_value ? 1 : 0;
    return record_flat(cmd, *pipeline_, {bottom, top, a_, b_}, bottom.total(), k);
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict& pd) override {
    count_ = pd.get(0, 0);
    eps_ = pd.get(1, 0.f);                         // BatchNorm
    bias_term_ = kind_ == kScale && pd.get(1, 0);  // Scale
    return kOk;
  }

  bool create_vulkan(const Option& opt) override {
    if (count_ <= 0) return false;  // Scale by a second blob stays on the CPU
    const std::vector<Mat>& w = weights();
    Mat a(count_), b(count_);
    for (int i = 0; i < count_; i++) {
      switch (kind_) {
        case kBatchNorm: {
          // y = x * a + b with a = slope / sqrt(var + eps), b = bias - mean * a
          const float sq = std::sqrt(w[2][i] + eps_);
          a[i] = w[0][i] / sq;
          b[i] = w[3][i] - w[0][i] * w[1][i] / sq;
          break;
        }
        case kScale:
          a[i] = w[0][i], b[i] = bias_term_ ? w[1][i] : 0.f;
          break;
        case kBias:
          a[i] = 1.f, b[i] = w[0][i];
          break;
        case kPReLU:
          a[i] = w[0][i], b[i] = 0.f;
          break;
      }
    }
    // The per-channel values stay 32-bit whatever the blob storage.
    Option fp32 = opt;
    fp32.use_fp16_storage = false;
    a_ = upload(a, fp32);
    b_ = upload(b, fp32);
    if (a_.empty() || b_.empty()) return false;
    std::vector<vk_specialization_type> s(1);
    s[0].i = kind_ == kPReLU ? 1 : 0;
    pipeline_ = make_pipeline(std::string(kShaderHeader) + kFlatIndexSource + kChannelKernel, opt, s, 64, 1, 1);
    return pipeline_ != nullptr;
  }

  void destroy_vulkan() override {
    pipeline_.reset();
    a_.release();
    b_.release();
  }

 private:
  Kind kind_;
  int count_ = 0, bias_term_ = 0;
  float eps_ = 0.f;
  VkMat a_, b_;
  std::unique_ptr<Pipeline> pipeline_;
};

class VulkanSplitLayer : public VulkanLayer {
 public:
  explicit VulkanSplitLayer(Layer* cpu) : VulkanLayer(cpu) {}

  int forward(const std::vector<VkMat>& bottoms, std::vector<VkMat>& tops, VkCompute&, const Option&) const override {
    if (bottoms.size() != 1) return kFailed;
    for (VkMat& top : tops) top = bottoms[0];
    return kOk;
  }
  using VulkanLayer::forward;

 protected:
  int load_vulkan_param(const ParamDict&) override { return kOk; }
  bool create_vulkan(const Option&) override { return true; }
};

}  // namespace

Layer* create_vulkan_batch_norm(Layer* cpu) { return new VulkanChannelLayer(cpu, VulkanChannelLayer::kBatchNorm); }
Layer* create_vulkan_scale(Layer* cpu) { return new VulkanChannelLayer(cpu, VulkanChannelLayer::kScale); }
Layer* create_vulkan_bias(Layer* cpu) { return new VulkanChannelLayer(cpu, VulkanChannelLayer::kBias); }
Layer* create_vulkan_prelu(Layer* cpu) { return new VulkanChannelLayer(cpu, VulkanChannelLayer::kPReLU); }
Layer* create_vulkan_split(Layer* cpu) { return new VulkanSplitLayer(cpu); }

}  // namespace nn
