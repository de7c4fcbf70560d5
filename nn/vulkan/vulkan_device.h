#pragma once
// One logical Vulkan device with its compute queue.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "nn/vulkan/gpu_info.h"
#include "nn/vulkan/vulkan_api.h"

namespace nn {

class PipelineCache;
class VkAllocator;

class VulkanDevice {
 public:
  // Creates the logical device on `info`'s compute queue family, with every
  // optional feature `info` reports enabled. Null when the device has no
  // compute queue or cannot be created.
  static std::unique_ptr<VulkanDevice> create(const VulkanInstanceApi& instanceApi, const GpuInfo& info);
  ~VulkanDevice();
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  const GpuInfo& info() const { return info_; }
  const VulkanDeviceApi& api() const { return api_; }
  VkDevice vk_device() const { return device_; }
  std::uint32_t compute_queue_family_index() const { return queueFamily_; }
  // Vulkan requires submissions to one queue to be serialised: use submit.
  VkQueue compute_queue() const { return queue_; }
  // Submits one command buffer to the compute queue; safe from any thread.
  VkResult submit(VkCommandBuffer command_buffer, VkFence fence) const;

  // Allocators from the device's pool, each for one user at a time until it
  // is given back; the device owns them. A blob allocator serves blobs and
  // workspaces, a staging allocator the host-visible transfer buffers.
  VkAllocator* acquire_blob_allocator() const;
  void reclaim_blob_allocator(VkAllocator* allocator) const;
  VkAllocator* acquire_staging_allocator() const;
  void reclaim_staging_allocator(VkAllocator* allocator) const;
  // Allocators of both kinds handed out and not yet given back.
  int allocators_in_use() const;

  // The device memory the runtime should plan to use, in MB: what the driver
  // reports as the budget of the largest device-local heap (memory-budget
  // extension), else three quarters of that heap's size.
  std::uint32_t get_heap_budget() const;

  // Compiled pipelines of this device, shared by identical variants.
  PipelineCache& pipeline_cache() const { return *pipelines_; }

 private:
  VulkanDevice(const GpuInfo& info, VkDevice device, std::uint32_t queueFamily);

  const GpuInfo& info_;
  VulkanDeviceApi api_;
  VkDevice device_ = VK_NULL_HANDLE;
  std::uint32_t queueFamily_ = 0;
  VkQueue queue_ = VK_NULL_HANDLE;
  const VulkanInstanceApi* instanceApi_ = nullptr;  // the process's instance table, for the budget query

  struct AllocatorPool {
    std::vector<std::unique_ptr<VkAllocator>> all;
    std::vector<VkAllocator*> idle;
  };
  VkAllocator* acquire(AllocatorPool& pool, bool staging) const;
  void reclaim(AllocatorPool& pool, VkAllocator* allocator) const;

  mutable std::mutex queue_mutex_;
  mutable std::mutex allocator_mutex_;
  mutable AllocatorPool blob_allocators_;
  mutable AllocatorPool staging_allocators_;
  std::unique_ptr<PipelineCache> pipelines_;
};

}  // namespace nn
