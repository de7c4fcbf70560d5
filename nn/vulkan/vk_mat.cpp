#include "nn/vulkan/vk_mat.h"

namespace nn {

VkMat::VkMat(const VkMat& m)
    : data(m.data), refcount(m.refcount), elemsize(m.elemsize), elempack(m.elempack), allocator(m.allocator),
      dims(m.dims), w(m.w), h(m.h), d(m.d), c(m.c), cstep(m.cstep) {
  if (refcount) refcount->fetch_add(1);
}

VkMat::VkMat(VkMat&& m) noexcept
    : data(m.data), refcount(m.refcount), elemsize(m.elemsize), elempack(m.elempack), allocator(m.allocator),
      dims(m.dims), w(m.w), h(m.h), d(m.d), c(m.c), cstep(m.cstep) {
  m.data = nullptr;
  m.refcount = nullptr;
  m.release();
}

VkMat& VkMat::operator=(const VkMat& m) {
  if (this == &m) return *this;
  if (m.refcount) m.refcount->fetch_add(1);
  release();
  data = m.data;
  refcount = m.refcount;
  elemsize = m.elemsize;
  elempack = m.elempack;
  allocator = m.allocator;
  dims = m.dims;
  w = m.w;
  h = m.h;
  d = m.d;
  c = m.c;
  cstep = m.cstep;
  return *this;
}

VkMat& VkMat::operator=(VkMat&& m) noexcept {
  if (this == &m) return *this;
  release();
  data = m.data;
  refcount = m.refcount;
  elemsize = m.elemsize;
  elempack = m.elempack;
  allocator = m.allocator;
  dims = m.dims;
  w = m.w;
  h = m.h;
  d = m.d;
  c = m.c;
  cstep = m.cstep;
  m.data = nullptr;
  m.refcount = nullptr;
  m.release();
  return *this;
}

void VkMat::release() {
  if (refcount && refcount->fetch_sub(1) == 1) {
    delete refcount;
    allocator->fastFree(data);
  }
  data = nullptr;
  refcount = nullptr;
  elemsize = 0;
  elempack = 0;
  allocator = nullptr;
  dims = w = h = d = c = 0;
  cstep = 0;
}

void VkMat::create_shaped(int dims_, int w_, int h_, int d_, int c_, size_t elemsize_, int elempack_,
                          VkAllocator* allocator_) {
  if (dims == dims_ && w == w_ && h == h_ && d == d_ && c == c_ && elemsize == elemsize_ && elempack == elempack_ &&
      allocator == allocator_ && refcount)
    return;
  release();
  if (!allocator_ || w_ <= 0 || h_ <= 0 || d_ <= 0 || c_ <= 0 || elemsize_ == 0 || elemsize_ > 64) return;
  // Far beyond any device buffer; also keeps the size arithmetic below exact.
  constexpr unsigned long long kMaxElements = 1ull << 40;
  const unsigned long long plane_elements = static_cast<unsigned long long>(w_) * h_;  // below 2^62
  if (plane_elements > kMaxElements / d_ || plane_elements * d_ > kMaxElements / c_) return;
  // The same layout as Mat, so uploads of equal element size are one copy.
  size_t plane = static_cast<size_t>(w_) * h_ * d_;
  size_t step = plane;
  if (dims_ > 2) step = ((plane * elemsize_ + 15) / 16 * 16) / elemsize_;
  VkBufferMemory* block = allocator_->fastMalloc(step * c_ * elemsize_);
  if (!block) return;
  data = block;
  refcount = new std::atomic<int>(1);
  allocator = allocator_;
  dims = dims_;
  w = w_;
  h = h_;
  d = d_;
  c = c_;
  elemsize = elemsize_;
  elempack = elempack_;
  cstep = step;
}

void VkMat::create(int w_, size_t es, int ep, VkAllocator* a) { create_shaped(1, w_, 1, 1, 1, es, ep, a); }
void VkMat::create(int w_, int h_, size_t es, int ep, VkAllocator* a) { create_shaped(2, w_, h_, 1, 1, es, ep, a); }
void VkMat::create(int w_, int h_, int c_, size_t es, int ep, VkAllocator* a) {
  create_shaped(3, w_, h_, 1, c_, es, ep, a);
}
void VkMat::create(int w_, int h_, int d_, int c_, size_t es, int ep, VkAllocator* a) {
  create_shaped(4, w_, h_, d_, c_, es, ep, a);
}

void VkMat::create_like(const Mat& m, VkAllocator* a) {
  if (m.dims < 1 || m.dims > 4) return release();
  create_shaped(m.dims, m.w, m.h, m.d, m.c, m.elemsize, m.elempack, a);
}

void VkMat::create_like(const VkMat& m, VkAllocator* a) {
  if (m.dims < 1 || m.dims > 4) return release();
  create_shaped(m.dims, m.w, m.h, m.d, m.c, m.elemsize, m.elempack, a);
}

bool VkMat::same_shape(const Mat& m) const {
  return dims == m.dims && w == m.w && h == m.h && d == m.d && c == m.c && elemsize == m.elemsize &&
         elempack == m.elempack;
}

void* VkMat::mapped_ptr() const {
  return data && data->mapped_ptr ? static_cast<unsigned char*>(data->mapped_ptr) + data->offset : nullptr;
}

Mat VkMat::mapped() const {
  void* p = mapped_ptr();
  if (!p) return Mat();
  switch (dims) {
    case 1: return Mat(w, p, elemsize);
    case 2: return Mat(w, h, p, elemsize, elempack);
    case 3: return Mat(w, h, c, p, elemsize, elempack);
    case 4: return Mat(w, h, d, c, p, elemsize);
    default: return Mat();
  }
}

}  // namespace nn
