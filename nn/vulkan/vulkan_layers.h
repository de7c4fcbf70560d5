#pragma once
// The Vulkan layer classes, each made around its CPU layer.
#include "nn/vulkan/vulkan_layer.h"

namespace nn {

// kind: a VulkanActivation (ReLU passes kActLeakyReLU and becomes plain ReLU for slope 0).
Layer* create_vulkan_activation(Layer* cpu, int kind);
Layer* create_vulkan_convolution(Layer* cpu, bool grouped, bool deconv);
Layer* create_vulkan_inner_product(Layer* cpu);

// A dispatch over n elements laid out flat (blob padding included), in rows
// of a fixed width so large blobs stay within the device's group counts.
// The kernel's last two push constants are n and the row width.
int record_flat(VkCompute& cmd, const Pipeline& pipeline, const std::vector<VkMat>& bindings, size_t n,
                std::vector<vk_constant_type> constants = {});

}  // namespace nn
