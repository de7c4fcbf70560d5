#pragma once
// The Vulkan layer classes, each made around its CPU layer.
#include "nn/vulkan/vulkan_layer.h"

namespace nn {

// kind: a VulkanActivation (ReLU passes kActLeakyReLU and becomes plain ReLU for slope 0).
Layer* create_vulkan_activation(Layer* cpu, int kind);
Layer* create_vulkan_convolution(Layer* cpu, bool grouped, bool deconv);
Layer* create_vulkan_inner_product(Layer* cpu);
Layer* create_vulkan_binary_op(Layer* cpu);
Layer* create_vulkan_eltwise(Layer* cpu);
Layer* create_vulkan_concat(Layer* cpu);
Layer* create_vulkan_crop(Layer* cpu);
Layer* create_vulkan_pixel_shuffle(Layer* cpu);
Layer* create_vulkan_padding(Layer* cpu);
Layer* create_vulkan_pooling(Layer* cpu);
Layer* create_vulkan_interp(Layer* cpu);
Layer* create_vulkan_batch_norm(Layer* cpu);
Layer* create_vulkan_scale(Layer* cpu);
Layer* create_vulkan_bias(Layer* cpu);
Layer* create_vulkan_prelu(Layer* cpu);
Layer* create_vulkan_split(Layer* cpu);

// A blob of the given logical extents (outermost first, as the layer
// parameters number the axes).
void create_logical(VkMat& m, int dims, const int* extent, size_t elemsize, VkAllocator* allocator);

// A dispatch over n elements laid out flat (blob padding included), in rows
// of a fixed width so large blobs stay within the device's group counts.
// The kernel's last two push constants are n and the row width.
// kFlatIndexSource gives such kernels
//   int flat_index(int width, int n): this invocation's element, -1 past n;
//   ivec4 split_axes(int i, int e1, int e2, int e3): element i of a block of
//     four axes (e0 x e1 x e2 x e3, outermost first) as its index on each.
extern const char* const kFlatIndexSource;
int record_flat(VkCompute& cmd, const Pipeline& pipeline, const std::vector<VkMat>& bindings, size_t n,
                std::vector<vk_constant_type> constants = {});

}  // namespace nn
