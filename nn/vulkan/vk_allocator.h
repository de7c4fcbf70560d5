#pragma once
// Device buffers for VkMat. Every block is one VkBuffer on its own memory;
// freed blocks go back to the allocator's pool and are handed out again for
// requests that fit them, so a network run after the first allocates nothing.
#include <cstddef>
#include <mutex>
#include <vector>

#include "nn/vulkan/vulkan_api.h"

namespace nn {

class VkAllocator;
class VulkanDevice;

struct VkBufferMemory {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  size_t offset = 0;
  size_t capacity = 0;
  void* mapped_ptr = nullptr;  // null for memory the host cannot see
};

class VkAllocator {
 public:
  virtual ~VkAllocator();
  VkAllocator(const VkAllocator&) = delete;
  VkAllocator& operator=(const VkAllocator&) = delete;

  // Null when the size is zero, beyond what the device allows or out of memory.
  VkBufferMemory* fastMalloc(size_t size);
  void fastFree(VkBufferMemory* ptr);
  // Frees the pooled blocks that nothing uses.
  void clear();

  const VulkanDevice* vkdev() const { return vkdev_; }
  // The host can read and write the blocks through mapped_ptr.
  bool mappable() const { return host_visible_; }

 protected:
  // host_visible: staging memory the host maps; otherwise device-local storage
  // limited to the device's largest storage-buffer range (and 2 GiB).
  VkAllocator(const VulkanDevice* vkdev, bool host_visible);

 private:
  VkBufferMemory* create_block(size_t size);
  void destroy_block(VkBufferMemory* block);

  const VulkanDevice* vkdev_;
  bool host_visible_;
  std::mutex mutex_;
  std::vector<VkBufferMemory*> free_;
};

// Storage for blobs and workspaces, in device-local memory.
class VkBlobAllocator : public VkAllocator {
 public:
  explicit VkBlobAllocator(const VulkanDevice* vkdev) : VkAllocator(vkdev, false) {}
};

// Host-visible memory for moving data to and from the device.
class VkStagingAllocator : public VkAllocator {
 public:
  explicit VkStagingAllocator(const VulkanDevice* vkdev) : VkAllocator(vkdev, true) {}
};

}  // namespace nn
