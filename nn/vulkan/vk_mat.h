#pragma once
// A tensor in device memory, shaped like Mat (w, h, d, c, planar by channel,
// channels on 16-byte boundaries) and shared by reference count. The buffer
// goes back to its allocator when the last reference is released.
#include <atomic>
#include <cstddef>

#include "nn/mat.h"
#include "nn/vulkan/vk_allocator.h"

namespace nn {

class VkMat {
 public:
  VkMat() = default;
  VkMat(int w, size_t elemsize, int elempack, VkAllocator* allocator) { create(w, elemsize, elempack, allocator); }
  VkMat(int w, int h, size_t elemsize, int elempack, VkAllocator* allocator) {
    create(w, h, elemsize, elempack, allocator);
  }
  VkMat(int w, int h, int c, size_t elemsize, int elempack, VkAllocator* allocator) {
    create(w, h, c, elemsize, elempack, allocator);
  }
  VkMat(const VkMat& m);
  VkMat(VkMat&& m) noexcept;
  VkMat& operator=(const VkMat& m);
  VkMat& operator=(VkMat&& m) noexcept;
  ~VkMat() { release(); }

  // Leaves the VkMat empty when the allocator cannot provide the buffer.
  void create(int w, size_t elemsize, int elempack, VkAllocator* allocator);
  void create(int w, int h, size_t elemsize, int elempack, VkAllocator* allocator);
  void create(int w, int h, int c, size_t elemsize, int elempack, VkAllocator* allocator);
  void create(int w, int h, int d, int c, size_t elemsize, int elempack, VkAllocator* allocator);
  void create_like(const Mat& m, VkAllocator* allocator);
  void create_like(const VkMat& m, VkAllocator* allocator);
  void release();

  bool empty() const { return data == nullptr || total() == 0; }
  size_t total() const { return cstep * static_cast<size_t>(c); }
  int elembits() const { return elempack ? static_cast<int>(elemsize * 8 / elempack) : 0; }
  // Same shape and element form as m (the data may differ).
  bool same_shape(const Mat& m) const;

  // The host's view of a staging buffer (borrowed; empty for device memory).
  Mat mapped() const;
  void* mapped_ptr() const;

  VkBuffer buffer() const { return data ? data->buffer : VK_NULL_HANDLE; }
  size_t buffer_offset() const { return data ? data->offset : 0; }
  size_t buffer_capacity() const { return data ? data->capacity : 0; }

  VkBufferMemory* data = nullptr;
  std::atomic<int>* refcount = nullptr;
  size_t elemsize = 0;
  int elempack = 0;
  VkAllocator* allocator = nullptr;
  int dims = 0;
  int w = 0;
  int h = 0;
  int d = 0;
  int c = 0;
  size_t cstep = 0;

 private:
  void create_shaped(int dims, int w, int h, int d, int c, size_t elemsize, int elempack, VkAllocator* allocator);
};

}  // namespace nn
