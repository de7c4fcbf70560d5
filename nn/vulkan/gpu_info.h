#pragma once
// What the runtime knows about one Vulkan physical device.
#include <cstdint>
#include <string>
#include <vector>

#include "nn/vulkan/vulkan_api.h"

namespace nn {

// Device types, ranked: a lower value is the more capable kind.
enum GpuType : int {
  kGpuDiscrete = 0,
  kGpuIntegrated = 1,
  kGpuVirtual = 2,
  kGpuCpu = 3,
};

struct GpuInfo {
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  int device_index = -1;
  int type = kGpuCpu;  // a GpuType
  std::string device_name;
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
  std::uint32_t driver_version = 0;
  // The Vulkan version the runtime uses on this device: the lower of the
  // device's and the instance's.
  std::uint32_t api_version = 0;

  VkPhysicalDeviceLimits limits{};
  VkPhysicalDeviceMemoryProperties memory_properties{};
  std::vector<VkQueueFamilyProperties> queue_families;
  // A compute queue family, preferring one without graphics; -1 when the
  // device has none.
  int compute_queue_family_index = -1;
  // The queues of that family: how many submissions can run side by side.
  int compute_queue_count = 0;

  // Optional storage and arithmetic features; the logical device enables
  // every one that is true here.
  bool support_fp16_storage = false;
  bool support_int8_storage = false;
  bool support_fp16_arithmetic = false;
  bool support_int8_arithmetic = false;
  // VK_EXT_memory_budget: the driver reports how much memory the process may use.
  bool support_memory_budget = false;

  std::uint32_t max_shared_memory_size() const { return limits.maxComputeSharedMemorySize; }
};

// Maps Vulkan's physical-device type to a GpuType; a device of type "other"
// ranks with the CPU-type devices, last.
int gpu_type_from_vulkan(VkPhysicalDeviceType type);

// Reads every fact of `device`. `instanceApiVersion` is the version the
// instance was created for.
GpuInfo query_gpu_info(const VulkanInstanceApi& api, VkPhysicalDevice device, std::uint32_t instanceApiVersion,
                       int deviceIndex);

}  // namespace nn
