/*
 * A Pipeline holds a workgroup size and a pointer to pipeline objects owned by the device's
 * pipeline cache. Set the local size first, then call create with SPIR-V words or with GLSL, which
 * is compiled through cached_spirv_module. Until create succeeds, the accessors return null
 * handles or zero.
 */
#include "nn/vulkan/pipeline.h"

#include <algorithm>
#include <cstdio>

#include "nn/vulkan/glsl_compiler.h"
#include "nn/vulkan/pipeline_cache.h"
#include "nn/vulkan/vulkan_device.h"

namespace nn {

Pipeline::Pipeline(const VulkanDevice* vkdev) : vkdev_(vkdev) {}

// Each side is clamped to the device's per-axis maximum and to at least 1, then the group is
// shrunk to fit the invocation limit. Without a device, the sizes stay unchanged. With limits of
// 1024, 1024 and 64 and 1024 invocations, a request of (64, 64, 4) halves x, y, x, y in turn and
// ends at (16, 16, 4).
void Pipeline::set_optimal_local_size_xyz(int w, int h, int c) {
  if (!vkdev_) return;
  const auto& limits = vkdev_->info().limits;
  std::uint32_t size[3] = {static_cast<std::uint32_t>(std::max(w, 1)), static_cast<std::uint32_t>(std::max(h, 1)),
                           static_cast<std::uint32_t>(std::max(c, 1))};
  for (int k = 0; k < 3; ++k) size[k] = std::max(1u, std::min(size[k], limits.maxComputeWorkGroupSize[k]));
  // Halve the largest side until the group fits the invocation limit.
  while (size[0] * size[1] * size[2] > limits.maxComputeWorkGroupInvocations) {
    std::uint32_t* largest = std::max_element(size, size + 3);
    *largest = (*largest + 1) / 2;
  }
  local_size_x = size[0];
  local_size_y = size[1];
  local_size_z = size[2];
}

void Pipeline::set_optimal_local_size_xyz(const Mat& m) { set_optimal_local_size_xyz(m.w, m.h, m.c); }

void Pipeline::set_local_size_xyz(int w, int h, int c) {
  local_size_x = static_cast<std::uint32_t>(std::max(w, 1));
  local_size_y = static_cast<std::uint32_t>(std::max(h, 1));
  local_size_z = static_cast<std::uint32_t>(std::max(c, 1));
}

int Pipeline::create(const std::uint32_t* spv_data, size_t spv_data_size,
                     const std::vector<vk_specialization_type>& specializations) {
  // Reset first so a failed create leaves created() false.
  objects_ = nullptr;
  // Five words is the size of a SPIR-V header; the byte size must also be whole words.
  if (!vkdev_ || !spv_data || spv_data_size < 20 || spv_data_size % 4 != 0) {
    std::fprintf(stderr, "nn: pipeline without a device or module\n");
    return -1;
  }
  // The local size is part of the request, so it must be set before create.
  objects_ = vkdev_->pipeline_cache().get(spv_data, spv_data_size / 4, specializations, local_size_x, local_size_y,
                                          local_size_z);
  return objects_ ? 0 : -1;
}

int Pipeline::create(const char* glsl_source, const Option& opt,
                     const std::vector<vk_specialization_type>& specializations) {
  objects_ = nullptr;
  const std::vector<std::uint32_t>* words = cached_spirv_module(glsl_source, opt);
  if (!words) return -1;
  // The cached words stay valid for the whole process, so the pointer may be passed on without a
  // copy.
  return create(words->data(), words->size() * 4, specializations);
}

VkPipeline Pipeline::pipeline() const { return objects_ ? objects_->pipeline : VK_NULL_HANDLE; }
VkPipelineLayout Pipeline::pipeline_layout() const { return objects_ ? objects_->pipeline_layout : VK_NULL_HANDLE; }
VkDescriptorSetLayout Pipeline::descriptorset_layout() const {
  return objects_ ? objects_->descriptorset_layout : VK_NULL_HANDLE;
}
int Pipeline::binding_count() const { return objects_ ? objects_->binding_count : 0; }
int Pipeline::push_constant_count() const { return objects_ ? objects_->push_constant_count : 0; }

}  // namespace nn
