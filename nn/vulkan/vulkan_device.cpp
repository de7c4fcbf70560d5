/*
 * Creates and owns one logical Vulkan device with a single compute queue, and hands out allocators
 * pooled per device. create builds the device from a GpuInfo, loads its function table, then
 * fetches the queue and builds the pipeline cache. The destructor waits for the device to go idle
 * and tears down the cache and allocators before destroying the device. Queue submissions are
 * serialised by one mutex and the allocator pools by another, so the const members can be called
 * from several threads.
 */
#include "nn/vulkan/vulkan_device.h"

#include <algorithm>
#include <cstdio>

#include "nn/vulkan/pipeline_cache.h"
#include "nn/vulkan/vk_allocator.h"

namespace nn {

VulkanDevice::VulkanDevice(const GpuInfo& info, VkDevice device, std::uint32_t queueFamily)
    : info_(info), device_(device), queueFamily_(queueFamily) {}

std::unique_ptr<VulkanDevice> VulkanDevice::create(const VulkanInstanceApi& instanceApi, const GpuInfo& info) {
  // A negative compute family index means the device has no compute queue.
  if (info.compute_queue_family_index < 0) return nullptr;
  const auto family = static_cast<std::uint32_t>(info.compute_queue_family_index);

  // The priority, the feature structs and the extension name live on the stack; the create-info
  // points at them, and they only need to last until vkCreateDevice returns.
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

  const char* budgetExtension = VK_EXT_MEMORY_BUDGET_EXTENSION_NAME;
  VkDeviceCreateInfo deviceInfo{};
  deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  // The extension name pointer is always set, but with a count of 0 it is not read.
  deviceInfo.enabledExtensionCount = info.support_memory_budget ? 1 : 0;
  deviceInfo.ppEnabledExtensionNames = &budgetExtension;
  deviceInfo.pNext = info.api_version >= VK_API_VERSION_1_1 ? &storage16 : nullptr;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;

  VkDevice device = VK_NULL_HANDLE;
  const VkResult result = instanceApi.vkCreateDevice(info.physical_device, &deviceInfo, nullptr, &device);
  if (result != VK_SUCCESS) {
    std::fprintf(stderr, "vkCreateDevice failed for \"%s\": %d\n", info.device_name.c_str(), static_cast<int>(result));
    return nullptr;
  }

  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<VulkanDevice> made(new VulkanDevice(info, device, family));
  if (!load_vulkan_device_api(instanceApi, device, made->api_)) {
    std::fprintf(stderr, "Vulkan device functions missing on \"%s\"\n", info.device_name.c_str());
    // The destructor cannot run without the table; destroy it directly.
    auto destroy = reinterpret_cast<PFN_vkDestroyDevice>(instanceApi.vkGetDeviceProcAddr(device, "vkDestroyDevice"));
    if (destroy) destroy(device, nullptr);
    made->device_ = VK_NULL_HANDLE;
    return nullptr;
  }
  // Queue 0 is the only queue requested in queueInfo.
  made->api_.vkGetDeviceQueue(device, family, 0, &made->queue_);
  // Only a pointer to the instance table is kept, so the caller's table must outlive the device.
  made->instanceApi_ = &instanceApi;
  made->pipelines_ = std::make_unique<PipelineCache>(made.get());
  return made;
}

VulkanDevice::~VulkanDevice() {
  if (device_ == VK_NULL_HANDLE) return;
  // Waiting for idle first ensures no submitted work still uses the buffers and pipelines released
  // next.
  api_.vkDeviceWaitIdle(device_);
  // Buffers and pipelines go before the device they belong to.
  pipelines_.reset();
  blob_allocators_.all.clear();
  staging_allocators_.all.clear();
  api_.vkDestroyDevice(device_, nullptr);
}

VkResult VulkanDevice::submit(VkCommandBuffer command_buffer, VkFence fence) const {
  VkSubmitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  info.commandBufferCount = 1;
  info.pCommandBuffers = &command_buffer;
  // The lock covers only the vkQueueSubmit call; building the submit info needs no lock.
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return api_.vkQueueSubmit(queue_, 1, &info, fence);
}

// The most recently returned idle allocator is reused first. Only when none is idle is a new one
// of the requested kind created, and the pool keeps ownership of it until the device is destroyed.
VkAllocator* VulkanDevice::acquire(AllocatorPool& pool, bool staging) const {
  std::lock_guard<std::mutex> lock(allocator_mutex_);
  if (!pool.idle.empty()) {
    VkAllocator* allocator = pool.idle.back();
    pool.idle.pop_back();
    return allocator;
  }
  if (staging)
    pool.all.push_back(std::make_unique<VkStagingAllocator>(this));
  else
    pool.all.push_back(std::make_unique<VkBlobAllocator>(this));
  return pool.all.back().get();
}

void VulkanDevice::reclaim(AllocatorPool& pool, VkAllocator* allocator) const {
  if (!allocator) return;
  std::lock_guard<std::mutex> lock(allocator_mutex_);
  // An allocator that is not from this pool, or that is already idle, is reported and ignored
  // rather than added to idle a second time; a null allocator is ignored silently.
  const bool ours = std::any_of(pool.all.begin(), pool.all.end(),
                                [&](const std::unique_ptr<VkAllocator>& a) { return a.get() == allocator; });
  const bool idle = std::find(pool.idle.begin(), pool.idle.end(), allocator) != pool.idle.end();
  if (!ours || idle) {
    std::fprintf(stderr, "nn: an allocator given back that was not handed out\n");
    return;
  }
  pool.idle.push_back(allocator);
}

VkAllocator* VulkanDevice::acquire_blob_allocator() const { return acquire(blob_allocators_, false); }
void VulkanDevice::reclaim_blob_allocator(VkAllocator* a) const { reclaim(blob_allocators_, a); }
VkAllocator* VulkanDevice::acquire_staging_allocator() const { return acquire(staging_allocators_, true); }
void VulkanDevice::reclaim_staging_allocator(VkAllocator* a) const { reclaim(staging_allocators_, a); }

int VulkanDevice::allocators_in_use() const {
  std::lock_guard<std::mutex> lock(allocator_mutex_);
  // Handed out means created minus idle. Worked example: 3 created with 1 idle counts 2.
  const auto out = [](const AllocatorPool& pool) { return static_cast<int>(pool.all.size() - pool.idle.size()); };
  return out(blob_allocators_) + out(staging_allocators_);
}

std::uint32_t VulkanDevice::get_heap_budget() const {
  const auto& memory = info_.memory_properties;
  // The largest device-local heap by size is chosen. With no device-local heap the result is 0.
  int largest = -1;
  for (std::uint32_t i = 0; i < memory.memoryHeapCount; ++i)
    if ((memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) &&
        (largest < 0 || memory.memoryHeaps[i].size > memory.memoryHeaps[largest].size))
      largest = static_cast<int>(i);
  if (largest < 0) return 0;
  constexpr VkDeviceSize kMB = 1024 * 1024;
  if (info_.support_memory_budget && instanceApi_ && instanceApi_->vkGetPhysicalDeviceMemoryProperties2) {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
    budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
    VkPhysicalDeviceMemoryProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
    properties.pNext = &budget;
    instanceApi_->vkGetPhysicalDeviceMemoryProperties2(info_.physical_device, &properties);
    // A reported budget of 0 is treated as unknown and falls through to the size-based estimate.
    if (budget.heapBudget[largest] > 0) return static_cast<std::uint32_t>(budget.heapBudget[largest] / kMB);
  }
  // The size is converted to MB before taking three quarters. Worked example: an 8 GiB heap gives
  // 8192 MB, then 6144.
  return static_cast<std::uint32_t>(memory.memoryHeaps[largest].size / kMB * 3 / 4);
}

}  // namespace nn
