#pragma once
// A tensor in device memory, shaped like Mat (see MatShape) and shared by
// reference count. The buffer goes back to its allocator when the last
// reference is released.
#include <atomic>
#include <cstddef>

#include "nn/mat.h"
#include "nn/vulkan/vk_allocator.h"

namespace nn {

class VkMat : public MatShape {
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
  // The shape of a Mat or VkMat.
  void create_like(const MatShape& m, VkAllocator* allocator);
  void release();

  bool empty() const { return data == nullptr || total() == 0; }

  // The host's view of a staging buffer (borrowed; empty for device memory).
  Mat mapped() const;
  void* mapped_ptr() const;

  VkBuffer buffer() const { return data ? data->buffer : VK_NULL_HANDLE; }
  size_t buffer_offset() const { return data ? data->offset : 0; }
  size_t buffer_capacity() const { return data ? data->capacity : 0; }

  VkBufferMemory* data = nullptr;
  std::atomic<int>* refcount = nullptr;
  VkAllocator* allocator = nullptr;

 private:
  void create_shaped(int dims, int w, int h, int d, int c, size_t elemsize, int elempack, VkAllocator* allocator);
  // Takes m's buffer and shape (and reference, if any) without counting it.
  void assign(const VkMat& m);
  // Forgets buffer and shape without releasing them.
  void clear();
};

}  // namespace nn
