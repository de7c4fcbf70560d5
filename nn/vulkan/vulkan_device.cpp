#include "nn/vulkan/vulkan_device.h"

#include <cstdio>

namespace nn {

VulkanDevice::VulkanDevice(const GpuInfo& info, VkDevice device, std::uint32_t queueFamily)
    : info_(info), device_(device), queueFamily_(queueFamily) {}

std::unique_ptr<VulkanDevice> VulkanDevice::create(const VulkanInstanceApi& instanceApi,
                                                   const GpuInfo& info) {
  if (info.compute_queue_family_index < 0) return nullptr;
  const auto family = static_cast<std::uint32_t>(info.compute_queue_family_index);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = family;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;

  // Only the features the device reported, chained only for the versions
  // that define them (the same rule as the query).
  VkPhysicalDevice16BitStorageFeatures storage16{};
  storage16.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES;
  storage16.storageBuffer16BitAccess = info.support_fp16_storage;
  VkPhysicalDevice8BitStorageFeatures storage8{};
  storage8.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_8BIT_STORAGE_FEATURES;
  storage8.storageBuffer8BitAccess = info.support_int8_storage;
  VkPhysicalDeviceShaderFloat16Int8Features arithmetic{};
  arithmetic.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES;
  arithmetic.shaderFloat16 = info.support_fp16_arithmetic;
  arithmetic.shaderInt8 = info.support_int8_arithmetic;
  if (info.api_version >= VK_API_VERSION_1_2) {
    storage16.pNext = &storage8;
    storage8.pNext = &arithmetic;
  }

  VkDeviceCreateInfo deviceInfo{};
  deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  deviceInfo.pNext = info.api_version >= VK_API_VERSION_1_1 ? &storage16 : nullptr;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;

  VkDevice device = VK_NULL_HANDLE;
  const VkResult result =
      instanceApi.vkCreateDevice(info.physical_device, &deviceInfo, nullptr, &device);
  if (result != VK_SUCCESS) {
    std::fprintf(stderr, "vkCreateDevice failed for \"%s\": %d\n", info.device_name.c_str(),
                 static_cast<int>(result));
    return nullptr;
  }

  std::unique_ptr<VulkanDevice> made(new VulkanDevice(info, device, family));
  if (!load_vulkan_device_api(instanceApi, device, made->api_)) {
    std::fprintf(stderr, "Vulkan device functions missing on \"%s\"\n", info.device_name.c_str());
    // The destructor cannot run without the table; destroy it directly.
    auto destroy = reinterpret_cast<PFN_vkDestroyDevice>(
        instanceApi.vkGetDeviceProcAddr(device, "vkDestroyDevice"));
    if (destroy) destroy(device, nullptr);
    made->device_ = VK_NULL_HANDLE;
    return nullptr;
  }
  made->api_.vkGetDeviceQueue(device, family, 0, &made->queue_);
  return made;
}

VulkanDevice::~VulkanDevice() {
  if (device_ == VK_NULL_HANDLE) return;
  api_.vkDeviceWaitIdle(device_);
  api_.vkDestroyDevice(device_, nullptr);
}

}  // namespace nn
