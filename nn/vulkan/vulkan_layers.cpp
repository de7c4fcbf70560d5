#include "nn/vulkan/vulkan_layers.h"

#include <algorithm>
#include <mutex>

#include "nn/cpu/cpu_layers.h"

namespace nn {

int record_flat(VkCompute& cmd, const Pipeline& pipeline, const std::vector<VkMat>& bindings, size_t n,
                std::vector<vk_constant_type> constants) {
  constexpr size_t kRow = 4096;
  if (n == 0 || n > static_cast<size_t>(INT32_MAX)) return -1;
  const int width = static_cast<int>(std::min(n, kRow));
  const int rows = static_cast<int>((n + kRow - 1) / kRow);
  constants.resize(constants.size() + 2);
  constants[constants.size() - 2].i = static_cast<int>(n);
  constants[constants.size() - 1].i = width;
  return cmd.record_pipeline(&pipeline, bindings, constants, width, rows, 1);
}

namespace {

#define NN_VK_ACTIVATION(name, cpu_creator, kind) \
  Layer* name() { return create_vulkan_activation(cpu::cpu_creator(), kind); }
NN_VK_ACTIVATION(vk_relu, create_relu, kActLeakyReLU)
NN_VK_ACTIVATION(vk_clip, create_clip, kActClip)
NN_VK_ACTIVATION(vk_sigmoid, create_sigmoid, kActSigmoid)
NN_VK_ACTIVATION(vk_tanh, create_tanh, kActTanH)
NN_VK_ACTIVATION(vk_hard_sigmoid, create_hard_sigmoid, kActHardSigmoid)
NN_VK_ACTIVATION(vk_hard_swish, create_hard_swish, kActHardSwish)
NN_VK_ACTIVATION(vk_swish, create_swish, kActSwish)
NN_VK_ACTIVATION(vk_mish, create_mish, kActMish)
NN_VK_ACTIVATION(vk_gelu, create_gelu, kActGELU)
NN_VK_ACTIVATION(vk_elu, create_elu, kActELU)
#undef NN_VK_ACTIVATION
Layer* vk_convolution() { return create_vulkan_convolution(cpu::create_convolution(), false, false); }
Layer* vk_convolution_depthwise() {
  return create_vulkan_convolution(cpu::create_convolution_depthwise(), true, false);
}
Layer* vk_deconvolution() { return create_vulkan_convolution(cpu::create_deconvolution(), false, true); }
Layer* vk_deconvolution_depthwise() {
  return create_vulkan_convolution(cpu::create_deconvolution_depthwise(), true, true);
}
Layer* vk_inner_product() { return create_vulkan_inner_product(cpu::create_inner_product()); }

}  // namespace

void register_vulkan_layers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The CPU table first, so ours replace its entries whatever the start-up order.
    cpu::register_builtin_layers();
    static const struct {
      const char* type;
      LayerCreator creator;
    } table[] = {
        {"ReLU", vk_relu},       {"Clip", vk_clip},   {"Sigmoid", vk_sigmoid},
        {"TanH", vk_tanh},       {"HardSigmoid", vk_hard_sigmoid},
        {"HardSwish", vk_hard_swish}, {"Swish", vk_swish}, {"Mish", vk_mish},
        {"GELU", vk_gelu},       {"ELU", vk_elu},
        {"Convolution", vk_convolution},
        {"ConvolutionDepthWise", vk_convolution_depthwise},
        {"Deconvolution", vk_deconvolution},
        {"DeconvolutionDepthWise", vk_deconvolution_depthwise},
        {"InnerProduct", vk_inner_product},
    };
    for (const auto& entry : table) register_layer(entry.type, entry.creator);
  });
}

}  // namespace nn
