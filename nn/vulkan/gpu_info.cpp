/*
 * Fills a GpuInfo for one physical device through the instance function table. It records
 * properties, memory heaps, queue families, optional 16-bit and 8-bit storage and arithmetic
 * features, and memory-budget support. query_gpu_info computes api_version, the lower of the
 * device's and the instance's versions, before the feature and budget queries, because both depend
 * on it.
 */
#include "nn/vulkan/gpu_info.h"

#include <algorithm>
#include <cstring>

namespace nn {

int gpu_type_from_vulkan(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return kGpuDiscrete;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return kGpuIntegrated;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return kGpuVirtual;
    default:
      return kGpuCpu;
  }
}

namespace {

// Families with no compute bit or zero queues are skipped. The first compute-only family wins at
// once; otherwise the first compute family found is used. For example, [graphics+compute, compute]
// gives 1.
int findComputeQueueFamily(const std::vector<VkQueueFamilyProperties>& families) {
  int any = -1;
  for (std::size_t i = 0; i < families.size(); ++i) {
    const VkQueueFlags flags = families[i].queueFlags;
    if (!(flags & VK_QUEUE_COMPUTE_BIT) || families[i].queueCount == 0) continue;
    // A compute-only family does not compete with rendering.
    if (!(flags & VK_QUEUE_GRAPHICS_BIT)) return static_cast<int>(i);
    if (any < 0) any = static_cast<int>(i);
  }
  return any;
}

void queryOptionalFeatures(const VulkanInstanceApi& api, VkPhysicalDevice device, GpuInfo& info) {
  // The feature structures below are core in Vulkan 1.1 (16-bit storage)
  // and 1.2 (8-bit storage, fp16/int8 arithmetic); older devices get none.
  if (info.api_version < VK_API_VERSION_1_1 || !api.vkGetPhysicalDeviceFeatures2) return;

  VkPhysicalDevice16BitStorageFeatures storage16{};
  storage16.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES;
  VkPhysicalDevice8BitStorageFeatures storage8{};
  storage8.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_8BIT_STORAGE_FEATURES;
  VkPhysicalDeviceShaderFloat16Int8Features arithmetic{};
  arithmetic.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES;

  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.pNext = &storage16;
  // On a 1.1 device only the 16-bit struct is chained. The others stay zero-initialised, so their
  // flags read false.
  if (info.api_version >= VK_API_VERSION_1_2) {
    storage16.pNext = &storage8;
    storage8.pNext = &arithmetic;
  }
  api.vkGetPhysicalDeviceFeatures2(device, &features);

  info.support_fp16_storage = storage16.storageBuffer16BitAccess;
  info.support_int8_storage = storage8.storageBuffer8BitAccess;
  info.support_fp16_arithmetic = arithmetic.shaderFloat16;
  info.support_int8_arithmetic = arithmetic.shaderInt8;
}

bool hasExtension(const VulkanInstanceApi& api, VkPhysicalDevice device, const char* name) {
  std::uint32_t count = 0;
  // Uses the two-call enumeration; any error, including a changed count, reports the extension as
  // absent.
  if (api.vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkExtensionProperties> extensions(count);
  if (api.vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data()) != VK_SUCCESS) return false;
  for (std::uint32_t i = 0; i < count && i < extensions.size(); ++i)
    if (std::strncmp(extensions[i].extensionName, name, VK_MAX_EXTENSION_NAME_SIZE) == 0) return true;
  return false;
}

}  // namespace

GpuInfo query_gpu_info(const VulkanInstanceApi& api, VkPhysicalDevice device, std::uint32_t instanceApiVersion,
                       int deviceIndex) {
  GpuInfo info;
  info.physical_device = device;
  info.device_index = deviceIndex;

  VkPhysicalDeviceProperties properties{};
  api.vkGetPhysicalDeviceProperties(device, &properties);
  info.type = gpu_type_from_vulkan(properties.deviceType);
  // strnlen stops at the buffer size, so a name without a terminator is not read past the array.
  info.device_name.assign(properties.deviceName, strnlen(properties.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE));
  info.vendor_id = properties.vendorID;
  info.device_id = properties.deviceID;
  info.driver_version = properties.driverVersion;
  // For example, a 1.3 device under a 1.2 instance gets 1.2.
  info.api_version = std::min(properties.apiVersion, instanceApiVersion);
  info.limits = properties.limits;

  api.vkGetPhysicalDeviceMemoryProperties(device, &info.memory_properties);

  std::uint32_t familyCount = 0;
  api.vkGetPhysicalDeviceQueueFamilyProperties(device, &familyCount, nullptr);
  info.queue_families.resize(familyCount);
  api.vkGetPhysicalDeviceQueueFamilyProperties(device, &familyCount, info.queue_families.data());
  // Trimmed to the count the second call actually wrote.
  info.queue_families.resize(familyCount);
  info.compute_queue_family_index = findComputeQueueFamily(info.queue_families);
  // compute_queue_count stays 0 when the device has no compute family.
  if (info.compute_queue_family_index >= 0)
    info.compute_queue_count = static_cast<int>(info.queue_families[info.compute_queue_family_index].queueCount);

  // Feature flags stay false unless the device's api_version is at least 1.1 and the query
  // function was loaded.
  queryOptionalFeatures(api, device, info);
  // The budget query goes through the 1.1 memory-properties call.
  info.support_memory_budget = info.api_version >= VK_API_VERSION_1_1 && api.vkGetPhysicalDeviceMemoryProperties2 &&
                               hasExtension(api, device, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
  return info;
}

}  // namespace nn
