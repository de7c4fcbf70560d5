#include "nn/vulkan/vulkan_layers.h"

#include <algorithm>
#include <mutex>

#include "nn/cpu/cpu_layers.h"

namespace nn {

const char* const kFlatIndexSource = R"(
int flat_index(int width, int n) {
  int gx = int(gl_GlobalInvocationID.x);
  int i = int(gl_GlobalInvocationID.y) * width + gx;
  return gx >= width || i >= n ? -1 : i;
}
ivec4 split_axes(int i, int e1, int e2, int e3) {
  int i3 = i % e3;
  int t = i / e3;
  int i2 = t % e2;
  t = t / e2;
  return ivec4(t / e1, t % e1, i2, i3);
}
)";

int record_flat(VkCompute& cmd, const Pipeline& pipeline, const std::vector<VkMat>& bindings, size_t n,
                std::vector<vk_constant_type> constants) {
  constexpr size_t kRow = 4096;
  if (n == 0 || n > static_cast<size_t>(INT32_MAX)) return kFailed;
  const int width = static_cast<int>(std::min(n, kRow));
  const int rows = static_cast<int>((n + kRow - 1) / kRow);
  constants.resize(constants.size() + 2);
  constants[constants.size() - 2].i = static_cast<int>(n);
  constants[constants.size() - 1].i = width;
  return cmd.record_pipeline(&pipeline, bindings, constants, width, rows, 1);
}

void create_logical(VkMat& m, int dims, const int* e, size_t elemsize, VkAllocator* a) {
  switch (dims) {
    case 1:
      m.create(e[0], elemsize, 1, a);
      break;
    case 2:
      m.create(e[1], e[0], elemsize, 1, a);
      break;
    case 3:
      m.create(e[2], e[1], e[0], elemsize, 1, a);
      break;
    case 4:
      m.create(e[3], e[2], e[1], e[0], elemsize, 1, a);
      break;
    default:
      m.release();
  }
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
Layer* vk_binary_op() { return create_vulkan_binary_op(cpu::create_binary_op()); }
Layer* vk_eltwise() { return create_vulkan_eltwise(cpu::create_eltwise()); }
Layer* vk_concat() { return create_vulkan_concat(cpu::create_concat()); }
Layer* vk_crop() { return create_vulkan_crop(cpu::create_crop()); }
Layer* vk_pixel_shuffle() { return create_vulkan_pixel_shuffle(cpu::create_pixel_shuffle()); }
Layer* vk_padding() { return create_vulkan_padding(cpu::create_padding()); }
Layer* vk_pooling() { return create_vulkan_pooling(cpu::create_pooling()); }
Layer* vk_interp() { return create_vulkan_interp(cpu::create_interp()); }
Layer* vk_batch_norm() { return create_vulkan_batch_norm(cpu::create_batch_norm()); }
Layer* vk_scale() { return create_vulkan_scale(cpu::create_scale()); }
Layer* vk_bias() { return create_vulkan_bias(cpu::create_bias()); }
Layer* vk_prelu() { return create_vulkan_prelu(cpu::create_prelu()); }
Layer* vk_split() { return create_vulkan_split(cpu::create_split()); }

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
        {"ReLU", vk_relu},
        {"Clip", vk_clip},
        {"Sigmoid", vk_sigmoid},
        {"TanH", vk_tanh},
        {"HardSigmoid", vk_hard_sigmoid},
        {"HardSwish", vk_hard_swish},
        {"Swish", vk_swish},
        {"Mish", vk_mish},
        {"GELU", vk_gelu},
        {"ELU", vk_elu},
        {"Convolution", vk_convolution},
        {"ConvolutionDepthWise", vk_convolution_depthwise},
        {"Deconvolution", vk_deconvolution},
        {"DeconvolutionDepthWise", vk_deconvolution_depthwise},
        {"InnerProduct", vk_inner_product},
        {"BinaryOp", vk_binary_op},
        {"Eltwise", vk_eltwise},
        {"Concat", vk_concat},
        {"Crop", vk_crop},
        {"PixelShuffle", vk_pixel_shuffle},
        {"Padding", vk_padding},
        {"Pooling", vk_pooling},
        {"Interp", vk_interp},
        {"BatchNorm", vk_batch_norm},
        {"Scale", vk_scale},
        {"Bias", vk_bias},
        {"PReLU", vk_prelu},
        {"Split", vk_split},
    };
    for (const auto& entry : table) register_layer(entry.type, entry.creator);
  });
}

}  // namespace nn
