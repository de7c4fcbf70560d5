#pragma once
// The compute pipelines of one device, one per variant (module words,
// specialisation values, workgroup size), made on first request and kept
// until the device is destroyed.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nn/vulkan/pipeline.h"

namespace nn {

struct PipelineObjects {
  VkShaderModule module = VK_NULL_HANDLE;
  VkDescriptorSetLayout descriptorset_layout = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  int binding_count = 0;
  int push_constant_count = 0;
};

class PipelineCache {
 public:
  explicit PipelineCache(const VulkanDevice* vkdev) : vkdev_(vkdev) {}
  ~PipelineCache();
  PipelineCache(const PipelineCache&) = delete;
  PipelineCache& operator=(const PipelineCache&) = delete;

  // Null (with a message) when the module is malformed or Vulkan refuses it.
  const PipelineObjects* get(const std::uint32_t* words, size_t word_count,
                             const std::vector<vk_specialization_type>& specializations, std::uint32_t local_x,
                             std::uint32_t local_y, std::uint32_t local_z);

 private:
  std::unique_ptr<PipelineObjects> make(std::vector<std::uint32_t> words,
                                        const std::vector<vk_specialization_type>& specializations,
                                        const std::uint32_t local_size[3]);
  void destroy(PipelineObjects& objects);

  const VulkanDevice* vkdev_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<PipelineObjects>> pipelines_;
};

}  // namespace nn
