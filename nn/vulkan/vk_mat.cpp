/*
 * Copies of a VkMat share one VkBufferMemory and one atomic count. Copying adds a reference.
 * Moving hands the reference over and clears the source. release drops one reference, and the last
 * one deletes the count and returns the block through fastFree. create_shaped keeps the buffer
 * when allocator and shape already match; otherwise it releases and allocates anew, and it leaves
 * the VkMat cleared on any failure. mapped and mapped_ptr give the host's view of mapped memory.
 */
#include "nn/vulkan/vk_mat.h"

namespace nn {

VkMat::VkMat(const VkMat& m) : MatShape(m), data(m.data), refcount(m.refcount), allocator(m.allocator) {
  if (refcount) refcount->fetch_add(1);
}

VkMat::VkMat(VkMat&& m) noexcept : MatShape(m), data(m.data), refcount(m.refcount), allocator(m.allocator) {
  m.clear();
}

VkMat& VkMat::operator=(const VkMat& m) {
  if (this == &m) return *this;
  if (m.refcount) m.refcount->fetch_add(1);
  release();
  assign(m);
  return *this;
}

VkMat& VkMat::operator=(VkMat&& m) noexcept {
  if (this == &m) return *this;
  release();
  assign(m);
  m.clear();
  return *this;
}

void VkMat::assign(const VkMat& m) {
  MatShape::operator=(m);
  data = m.data;
  refcount = m.refcount;
  allocator = m.allocator;
}

void VkMat::clear() {
  data = nullptr;
  refcount = nullptr;
  allocator = nullptr;
  set_shape(0, 0, 0, 0, 0, 0, 0);
}

void VkMat::release() {
  // fetch_sub returns the old count, so 1 means this was the last reference. Example: two sharers
  // leave 1, then 0 and the free.
  if (refcount && refcount->fetch_sub(1) == 1) {
    delete refcount;
    allocator->fastFree(data);
  }
  clear();
}

void VkMat::create_shaped(int dims_, int w_, int h_, int d_, int c_, size_t elemsize_, int elempack_,
                          VkAllocator* allocator_) {
  // On reuse nothing is allocated: the contents stay, and every sharer keeps seeing the same
  // buffer.
  if (refcount && allocator == allocator_ && has_shape(dims_, w_, h_, d_, c_, elemsize_, elempack_)) return;
  release();
  // A null allocator or an element over 64 bytes leaves the VkMat released and empty.
  if (!allocator_ || elemsize_ > 64) return;
  // The same layout as Mat, so uploads of equal element size are one copy.
  if (!set_shape(dims_, w_, h_, d_, c_, elemsize_, elempack_)) return;
  VkBufferMemory* block = allocator_->fastMalloc(total() * elemsize_);
  // clear also zeroes the shape, so empty() holds after a failed allocation.
  if (!block) return clear();
  data = block;
  refcount = new std::atomic<int>(1);
  allocator = allocator_;
}

void VkMat::create(int w_, size_t es, int ep, VkAllocator* a) { create_shaped(1, w_, 1, 1, 1, es, ep, a); }
void VkMat::create(int w_, int h_, size_t es, int ep, VkAllocator* a) { create_shaped(2, w_, h_, 1, 1, es, ep, a); }
void VkMat::create(int w_, int h_, int c_, size_t es, int ep, VkAllocator* a) {
  create_shaped(3, w_, h_, 1, c_, es, ep, a);
}
void VkMat::create(int w_, int h_, int d_, int c_, size_t es, int ep, VkAllocator* a) {
  create_shaped(4, w_, h_, d_, c_, es, ep, a);
}

void VkMat::create_like(const MatShape& m, VkAllocator* a) {
  if (m.dims < 1 || m.dims > 4) return release();
  create_shaped(m.dims, m.w, m.h, m.d, m.c, m.elemsize, m.elempack, a);
}

void* VkMat::mapped_ptr() const {
  // The block's offset is added to the mapping pointer. Unmapped memory gives null.
  return data && data->mapped_ptr ? static_cast<unsigned char*>(data->mapped_ptr) + data->offset : nullptr;
}

Mat VkMat::mapped() const {
  void* p = mapped_ptr();
  if (!p) return Mat();
  switch (dims) {
    case 1:
      return Mat(w, p, elemsize);
    case 2:
      return Mat(w, h, p, elemsize, elempack);
    case 3:
      return Mat(w, h, c, p, elemsize, elempack);
    case 4:
      return Mat(w, h, d, c, p, elemsize);
    default:
      return Mat();
  }
}

}  // namespace nn
