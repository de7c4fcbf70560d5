#pragma once
// One logical Vulkan device with its compute queue.
#include <cstdint>
#include <memory>

#include "nn/vulkan/gpu_info.h"
#include "nn/vulkan/vulkan_api.h"

namespace nn {

class VulkanDevice {
 public:
  // Creates the logical device on `info`'s compute queue family, with every
  // optional feature `info` reports enabled. Null when the device has no
  // compute queue or cannot be created.
  static std::unique_ptr<VulkanDevice> create(const VulkanInstanceApi& instanceApi,
                                              const GpuInfo& info);
  ~VulkanDevice();
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  const GpuInfo& info() const { return info_; }
  const VulkanDeviceApi& api() const { return api_; }
  VkDevice vk_device() const { return device_; }
  std::uint32_t compute_queue_family_index() const { return queueFamily_; }
  // Vulkan requires submissions to one queue to be serialised by the caller.
  VkQueue compute_queue() const { return queue_; }

 private:
  VulkanDevice(const GpuInfo& info, VkDevice device, std::uint32_t queueFamily);

  const GpuInfo& info_;
  VulkanDeviceApi api_;
  VkDevice device_ = VK_NULL_HANDLE;
  std::uint32_t queueFamily_ = 0;
  VkQueue queue_ = VK_NULL_HANDLE;
};

}  // namespace nn
