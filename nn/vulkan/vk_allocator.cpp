/*
 * Hands out Vulkan buffers, each bound to its own memory allocation, and recycles freed ones
 * through a pool guarded by a mutex. fastMalloc rounds the size up to 64 bytes and checks the
 * storage-buffer limit for device-local allocators. It then takes the smallest pooled block that
 * fits without being more than twice the request, or makes a new one with create_block. fastFree
 * only returns a block to the pool; its Vulkan objects are released by clear, which the destructor
 * calls, through destroy_block.
 */
#include "nn/vulkan/vk_allocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "nn/vulkan/vulkan_device.h"

namespace nn {

namespace {

// Picks a memory type with all `required` flags, preferring one with all of
// `preferred` as well.
int findMemoryType(const VkPhysicalDeviceMemoryProperties& props, std::uint32_t typeBits,
                   VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) {
  // Returns the first allowed type that has both the required and the preferred flags, otherwise
  // the first with just the required ones, otherwise -1. With required set to 0, any allowed type
  // qualifies.
  int fallback = -1;
  for (std::uint32_t i = 0; i < props.memoryTypeCount; ++i) {
    // typeBits comes from the buffer's requirements and marks which types may back it.
    if (!(typeBits & (1u << i))) continue;
    const VkMemoryPropertyFlags flags = props.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    if ((flags & preferred) == preferred) return static_cast<int>(i);
    if (fallback < 0) fallback = static_cast<int>(i);
  }
  return fallback;
}

constexpr size_t kAlignment = 64;

}  // namespace

VkAllocator::VkAllocator(const VulkanDevice* vkdev, bool host_visible) : vkdev_(vkdev), host_visible_(host_visible) {}

VkAllocator::~VkAllocator() { clear(); }

VkBufferMemory* VkAllocator::fastMalloc(size_t size) {
  if (size == 0) return nullptr;
  // Rounds up to a multiple of 64: 100 bytes become 128.
  size = (size + kAlignment - 1) / kAlignment * kAlignment;
  // Kernels index blobs with 32-bit ints, so no blob goes past 2 GiB either.
  const size_t limit = std::min<size_t>(vkdev_->info().limits.maxStorageBufferRange, INT32_MAX);
  // Staging memory is not checked against this limit.
  if (!host_visible_ && size > limit) {
    std::fprintf(stderr, "nn: a %zu-byte blob exceeds the device's largest storage buffer (%zu bytes)\n", size, limit);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The smallest pooled block that fits and wastes at most half of itself.
    auto best = free_.end();
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      // A block is a candidate only if its capacity lies in [size, 2*size]. For a 128-byte
      // request, pooled blocks of 512, 256 and 200 give 200, and 512 is skipped.
      if ((*it)->capacity < size || (*it)->capacity > size * 2) continue;
      if (best == free_.end() || (*it)->capacity < (*best)->capacity) best = it;
    }
    if (best != free_.end()) {
      VkBufferMemory* block = *best;
      free_.erase(best);
      return block;
    }
  }
  // The block is created outside the lock, so other threads can use the pool while Vulkan
  // allocates.
  return create_block(size);
}

void VkAllocator::fastFree(VkBufferMemory* ptr) {
  if (!ptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(ptr);
}

void VkAllocator::clear() {
  std::vector<VkBufferMemory*> blocks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the whole pool under the lock, then destroys the blocks without holding it.
    blocks.swap(free_);
  }
  for (VkBufferMemory* block : blocks) destroy_block(block);
}

VkBufferMemory* VkAllocator::create_block(size_t size) {
  const VulkanDeviceApi& vk = vkdev_->api();
  const VkDevice device = vkdev_->vk_device();
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  // Storage use is for kernels; transfer use is for copies in either direction.
  info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  auto* block = new VkBufferMemory;
  block->capacity = size;
  if (vk.vkCreateBuffer(device, &info, nullptr, &block->buffer) != VK_SUCCESS) {
    delete block;
    std::fprintf(stderr, "nn: vkCreateBuffer failed for %zu bytes\n", size);
    return nullptr;
  }
  VkMemoryRequirements req{};
  vk.vkGetBufferMemoryRequirements(device, block->buffer, &req);
  const auto& props = vkdev_->info().memory_properties;
  // Staging requires host-visible, coherent memory and prefers cached memory. Device storage
  // requires no flags and prefers device-local, so it still gets memory on a device with none.
  const int type = host_visible_
                       ? findMemoryType(props, req.memoryTypeBits,
                                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                        VK_MEMORY_PROPERTY_HOST_CACHED_BIT)
                       : findMemoryType(props, req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The allocation size comes from Vulkan's requirements and may be larger than capacity.
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = static_cast<std::uint32_t>(type);
  // type is checked first, so vkAllocateMemory never receives -1 as an index.
  if (type < 0 || vk.vkAllocateMemory(device, &alloc, nullptr, &block->memory) != VK_SUCCESS) {
    std::fprintf(stderr, "nn: out of device memory for %zu bytes\n", size);
    destroy_block(block);
    return nullptr;
  }
  if (vk.vkBindBufferMemory(device, block->buffer, block->memory, 0) != VK_SUCCESS ||
      (host_visible_ && vk.vkMapMemory(device, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped_ptr) != VK_SUCCESS)) {
    std::fprintf(stderr, "nn: cannot bind or map a %zu-byte device buffer\n", size);
    destroy_block(block);
    return nullptr;
  }
  return block;
}

// Also handles a partly built block: each handle is released only if set, and the mapping is
// removed before the memory it maps is freed.
void VkAllocator::destroy_block(VkBufferMemory* block) {
  const VulkanDeviceApi& vk = vkdev_->api();
  const VkDevice device = vkdev_->vk_device();
  if (block->mapped_ptr) vk.vkUnmapMemory(device, block->memory);
  if (block->buffer != VK_NULL_HANDLE) vk.vkDestroyBuffer(device, block->buffer, nullptr);
  if (block->memory != VK_NULL_HANDLE) vk.vkFreeMemory(device, block->memory, nullptr);
  delete block;
}

}  // namespace nn
