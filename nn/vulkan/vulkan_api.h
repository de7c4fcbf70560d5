#pragma once
// The Vulkan entry points the runtime uses, loaded at run time from the
// system's loader (libvulkan.so.1), so the program starts and runs on the CPU
// on a machine without Vulkan. Code outside this folder calls Vulkan only
// through these tables.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

// Each list is an X-macro: X(name) for every entry point of that level.
// Global functions, reached without an instance.
#define NN_VK_GLOBAL_FUNCTIONS(X) X(vkCreateInstance)

// Instance-level functions every Vulkan 1.0 implementation has.
#define NN_VK_INSTANCE_FUNCTIONS(X)           \
  X(vkDestroyInstance)                        \
  X(vkEnumeratePhysicalDevices)               \
  X(vkGetPhysicalDeviceProperties)            \
  X(vkGetPhysicalDeviceMemoryProperties)      \
  X(vkGetPhysicalDeviceQueueFamilyProperties) \
  X(vkCreateDevice)                           \
  X(vkEnumerateDeviceExtensionProperties)     \
  X(vkGetDeviceProcAddr)

// Device-level functions for compute work: memory, buffers, pipelines,
// descriptors, command recording and submission.
#define NN_VK_DEVICE_FUNCTIONS(X)   \
  X(vkDestroyDevice)                \
  X(vkGetDeviceQueue)               \
  X(vkDeviceWaitIdle)               \
  X(vkQueueSubmit)                  \
  X(vkQueueWaitIdle)                \
  X(vkAllocateMemory)               \
  X(vkFreeMemory)                   \
  X(vkMapMemory)                    \
  X(vkUnmapMemory)                  \
  X(vkFlushMappedMemoryRanges)      \
  X(vkInvalidateMappedMemoryRanges) \
  X(vkCreateBuffer)                 \
  X(vkDestroyBuffer)                \
  X(vkGetBufferMemoryRequirements)  \
  X(vkBindBufferMemory)             \
  X(vkCreateShaderModule)           \
  X(vkDestroyShaderModule)          \
  X(vkCreateDescriptorSetLayout)    \
  X(vkDestroyDescriptorSetLayout)   \
  X(vkCreatePipelineLayout)         \
  X(vkDestroyPipelineLayout)        \
  X(vkCreateComputePipelines)       \
  X(vkDestroyPipeline)              \
  X(vkCreateDescriptorPool)         \
  X(vkDestroyDescriptorPool)        \
  X(vkResetDescriptorPool)          \
  X(vkAllocateDescriptorSets)       \
  X(vkFreeDescriptorSets)           \
  X(vkUpdateDescriptorSets)         \
  X(vkCreateCommandPool)            \
  X(vkDestroyCommandPool)           \
  X(vkResetCommandPool)             \
  X(vkAllocateCommandBuffers)       \
  X(vkFreeCommandBuffers)           \
  X(vkBeginCommandBuffer)           \
  X(vkEndCommandBuffer)             \
  X(vkResetCommandBuffer)           \
  X(vkCmdBindPipeline)              \
  X(vkCmdBindDescriptorSets)        \
  X(vkCmdPushConstants)             \
  X(vkCmdDispatch)                  \
  X(vkCmdPipelineBarrier)           \
  X(vkCmdCopyBuffer)                \
  X(vkCmdFillBuffer)                \
  X(vkCreateFence)                  \
  X(vkDestroyFence)                 \
  X(vkResetFences)                  \
  X(vkWaitForFences)

#define NN_VK_DECLARE_MEMBER(name) PFN_##name name = nullptr;

namespace nn {

struct VulkanInstanceApi {
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
  NN_VK_GLOBAL_FUNCTIONS(NN_VK_DECLARE_MEMBER)
  NN_VK_INSTANCE_FUNCTIONS(NN_VK_DECLARE_MEMBER)
  // Optional: null when the loader or instance is older than Vulkan 1.1.
  PFN_vkEnumerateInstanceVersion vkEnumerateInstanceVersion = nullptr;
  PFN_vkGetPhysicalDeviceFeatures2 vkGetPhysicalDeviceFeatures2 = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties2 vkGetPhysicalDeviceMemoryProperties2 = nullptr;
};

struct VulkanDeviceApi {
  NN_VK_DEVICE_FUNCTIONS(NN_VK_DECLARE_MEMBER)
};

// Opens the loader (once per process; it stays loaded) and fills the global
// functions. False when the loader cannot be found or lacks them.
bool load_vulkan_global_api(VulkanInstanceApi& api);

// Fills the instance-level functions for `instance`; false when one is missing.
bool load_vulkan_instance_api(VkInstance instance, VulkanInstanceApi& api);

// Fills the device-level functions for `device`; false when one is missing.
bool load_vulkan_device_api(const VulkanInstanceApi& instanceApi, VkDevice device, VulkanDeviceApi& api);

}  // namespace nn
