#pragma once
// A compute pipeline: one SPIR-V module with its specialisation constants and
// workgroup size. Its buffers are storage buffers at bindings 0..n-1 of set 0;
// its push constants are 32-bit scalars.
#include <cstdint>
#include <vector>

#include "nn/mat.h"
#include "nn/option.h"
#include "nn/vulkan/vulkan_api.h"

namespace nn {

class VulkanDevice;
struct PipelineObjects;

union vk_specialization_type {
  int i;
  float f;
  std::uint32_t u32;
};
using vk_constant_type = vk_specialization_type;

class Pipeline {
 public:
  explicit Pipeline(const VulkanDevice* vkdev);
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The workgroup size for work of about w x h x c invocations, within the
  // device's limits. Call before create.
  void set_optimal_local_size_xyz(int w = 4, int h = 4, int c = 4);
  void set_optimal_local_size_xyz(const Mat& local_size_xyz);
  void set_local_size_xyz(int w, int h, int c);

  // 0 on success. Specialisation constant ids 0..n-1 take the values in order;
  // the workgroup size replaces the module's own (ids 233, 234, 235 or its
  // literal size). Identical variants on one device share one Vulkan pipeline.
  int create(const std::uint32_t* spv_data, size_t spv_data_size,
             const std::vector<vk_specialization_type>& specializations);
  // GLSL compiled (once per process and variant) for the storage options of opt.
  int create(const char* glsl_source, const Option& opt, const std::vector<vk_specialization_type>& specializations);

  bool created() const { return objects_ != nullptr; }
  const VulkanDevice* vkdev() const { return vkdev_; }
  VkPipeline pipeline() const;
  VkPipelineLayout pipeline_layout() const;
  VkDescriptorSetLayout descriptorset_layout() const;
  int binding_count() const;
  int push_constant_count() const;

  std::uint32_t local_size_x = 1;
  std::uint32_t local_size_y = 1;
  std::uint32_t local_size_z = 1;

 private:
  const VulkanDevice* vkdev_;
  const PipelineObjects* objects_ = nullptr;  // owned by the device's cache
};

}  // namespace nn
