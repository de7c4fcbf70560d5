#include "nn/mat.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace nn {

namespace {

constexpr size_t kAlign = 64;

size_t align_size(size_t size, size_t n) { return (size + n - 1) & ~(n - 1); }

// Copies the scalars of src into dst in linear order (both hold the same count),
// stepping over any channel padding on either side.
void copy_linear(const Mat& src, Mat& dst) {
  const size_t es = src.elemsize;
  const size_t src_plane = static_cast<size_t>(src.w) * src.h * src.d;
  const size_t dst_plane = static_cast<size_t>(dst.w) * dst.h * dst.d;
  const auto* s = static_cast<const unsigned char*>(src.data);
  auto* o = static_cast<unsigned char*>(dst.data);
  size_t total = src_plane * src.c;
  size_t i = 0;
  while (i < total) {
    size_t sq = i / src_plane, si = i % src_plane;
    size_t dq = i / dst_plane, di = i % dst_plane;
    size_t run = std::min(src_plane - si, dst_plane - di);
    std::memcpy(o + (dq * dst.cstep + di) * es, s + (sq * src.cstep + si) * es, run * es);
    i += run;
  }
}

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMappedBlock = size_t(8) << 20;

// A fresh block of size bytes, freed with free_block(block, size). Blocks of
// a huge page or more start on a huge-page boundary and ask for huge pages
// over their whole huge pages (the tail keeps small ones, so nothing is
// resident beyond what is touched): the system fills a fresh page on first
// touch, and one huge page saves 512 such faults. The largest (a detector's
// full-scale blobs) are mapped straight from the system and unmapped on
// release, so they never stay behind in the C library's heap; the rest come
// from that heap, which serves them again without new pages.
void* fresh_block(size_t size) {
  if (size < kHugePage) return std::aligned_alloc(kAlign, size);
  void* block = nullptr;
  if (size < kMappedBlock) {
    if (posix_memalign(&block, kHugePage, size) != 0) return nullptr;
  } else {
    const size_t mapped = size + kHugePage;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    const size_t head = aligned - start, used = align_size(size, 4096);
    if (head > 0) munmap(area, head);
    if (mapped - head > used) munmap(reinterpret_cast<void*>(aligned + used), mapped - head - used);
    block = reinterpret_cast<void*>(aligned);
  }
  madvise(block, size & ~(kHugePage - 1), MADV_HUGEPAGE);
  return block;
}

void free_block(void* block, size_t size) {
  if (size < kMappedBlock)
    std::free(block);
  else
    munmap(block, align_size(size, 4096));
}

// Large blocks are kept for reuse after release while a network runs: a run
// allocates the same big blobs again and again, and fresh pages cost a fault
// each on first touch. When the last run ends the kept blocks go back to the
// system, so an idle process holds no memory it does not use.
class BlockPool {
 public:
  static constexpr size_t kMinBlock = size_t(1) << 20;
  static constexpr size_t kMaxKept = 16;
  static constexpr size_t kMaxBytes = size_t(512) << 20;

  // A block of at least size bytes (first word: its capacity), or null. When
  // none fits, the kept ones go back to the system before the caller maps a
  // fresh one: blocks that fit nothing must not add to the run's peak.
  void* take(size_t size) {
    std::vector<void*> unfit;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Best fit; among equals the most recently kept (still warm in cache).
      size_t best = blocks_.size();
      for (size_t i = blocks_.size(); i-- > 0;) {
        const size_t cap = capacity(blocks_[i]);
        if (cap >= size && cap <= size * 2 && (best == blocks_.size() || cap < capacity(blocks_[best]))) best = i;
      }
      if (best < blocks_.size()) {
        void* block = blocks_[best];
        bytes_ -= capacity(block);
        blocks_.erase(blocks_.begin() + static_cast<long>(best));
        return block;
      }
      unfit.swap(blocks_);
      bytes_ = 0;
    }
    for (void* block : unfit) free_block(block, capacity(block));
    return nullptr;
  }

  void give(void* block) {
    const size_t cap = capacity(block);
    if (cap >= kMinBlock) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (runs_ > 0 && blocks_.size() < kMaxKept && bytes_ + cap <= kMaxBytes) {
        blocks_.push_back(block);
        bytes_ += cap;
        return;
      }
    }
    free_block(block, cap);
  }

  void enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++runs_;
  }

  void leave() {
    std::vector<void*> kept;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--runs_ > 0) return;
      kept.swap(blocks_);
      bytes_ = 0;
    }
    for (void* block : kept) free_block(block, capacity(block));
  }

  ~BlockPool() {
    for (void* block : blocks_) free_block(block, capacity(block));
  }

  static size_t capacity(void* block) { return *static_cast<size_t*>(block); }

 private:
  std::mutex mutex_;
  std::vector<void*> blocks_;
  size_t bytes_ = 0;
  int runs_ = 0;
};

BlockPool& block_pool() {
  // Left to itself the C library maps every block above 128 KiB afresh (a
  // fault per page and an unmap per release, in every run) until a larger
  // one is freed to it, and the largest never are: its heap serves all
  // blocks below those the runtime maps itself.
  static const bool heap_below_mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlock)) == 1 &&
                                        mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kMappedBlock)) == 1;
  static BlockPool pool;
  (void)heap_below_mapped;
  return pool;
}

}  // namespace

BlockReuseScope::BlockReuseScope() { block_pool().enter(); }
BlockReuseScope::~BlockReuseScope() { block_pool().leave(); }

Mat::Mat(int w_, void* data_, size_t elemsize_) : data(data_) { set_shape(1, w_, 1, 1, 1, elemsize_, 1); }
Mat::Mat(int w_, int h_, void* data_, size_t elemsize_) : data(data_) { set_shape(2, w_, h_, 1, 1, elemsize_, 1); }
Mat::Mat(int w_, int h_, int c_, void* data_, size_t elemsize_) : data(data_) {
  set_shape(3, w_, h_, 1, c_, elemsize_, 1);
}
Mat::Mat(int w_, int h_, int d_, int c_, void* data_, size_t elemsize_) : data(data_) {
  set_shape(4, w_, h_, d_, c_, elemsize_, 1);
}
Mat::Mat(int w_, int h_, void* data_, size_t elemsize_, int elempack_) : data(data_) {
  set_shape(2, w_, h_, 1, 1, elemsize_, elempack_);
}
Mat::Mat(int w_, int h_, int c_, void* data_, size_t elemsize_, int elempack_) : data(data_) {
  set_shape(3, w_, h_, 1, c_, elemsize_, elempack_);
}

Mat::Mat(const Mat& m) : MatShape(m), data(m.data), refcount(m.refcount) {
  if (refcount) refcount->fetch_add(1);
}

Mat::Mat(Mat&& m) noexcept : MatShape(m), data(m.data), refcount(m.refcount) { m.clear(); }

Mat& Mat::operator=(const Mat& m) {
  if (this == &m) return *this;
  if (m.refcount) m.refcount->fetch_add(1);
  release();
  assign(m);
  return *this;
}

Mat& Mat::operator=(Mat&& m) noexcept {
  if (this == &m) return *this;
  release();
  assign(m);
  m.clear();
  return *this;
}

void Mat::assign(const Mat& m) {
  MatShape::operator=(m);
  data = m.data;
  refcount = m.refcount;
}

void Mat::clear() {
  data = nullptr;
  refcount = nullptr;
  set_shape(0, 0, 0, 0, 0, 0, 0);
}

void Mat::release() {
  if (refcount && refcount->fetch_sub(1) == 1) {
    refcount->~atomic();
    block_pool().give(static_cast<unsigned char*>(data) - kAlign);
  }
  clear();
}

void Mat::allocate() {
  size_t bytes = align_size(total() * elemsize, 4);
  if (bytes == 0) return;
  // Layout: [capacity | padding to kAlign][data][refcount]
  const size_t size = kAlign + align_size(bytes + sizeof(std::atomic<int>), kAlign);
  void* block = size >= BlockPool::kMinBlock ? block_pool().take(size) : nullptr;
  if (!block) {
    block = fresh_block(size);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
  }
  data = static_cast<unsigned char*>(block) + kAlign;
  refcount = new (static_cast<unsigned char*>(data) + bytes) std::atomic<int>(1);
}

void Mat::create_shaped(int dims_, int w_, int h_, int d_, int c_, size_t elemsize_, int elempack_) {
  if (refcount && has_shape(dims_, w_, h_, d_, c_, elemsize_, elempack_)) return;
  release();
  set_shape(dims_, w_, h_, d_, c_, elemsize_, elempack_);
  allocate();
}

void Mat::create(int w_, size_t es, int ep) { create_shaped(1, w_, 1, 1, 1, es, ep); }
void Mat::create(int w_, int h_, size_t es, int ep) { create_shaped(2, w_, h_, 1, 1, es, ep); }
void Mat::create(int w_, int h_, int c_, size_t es, int ep) { create_shaped(3, w_, h_, 1, c_, es, ep); }
void Mat::create(int w_, int h_, int d_, int c_, size_t es, int ep) { create_shaped(4, w_, h_, d_, c_, es, ep); }

void Mat::create_like(const MatShape& m) {
  if (m.dims < 1 || m.dims > 4) return release();
  create_shaped(m.dims, m.w, m.h, m.d, m.c, m.elemsize, m.elempack);
}

Mat Mat::clone() const {
  Mat m;
  if (empty()) return m;
  m.create_like(*this);
  std::memcpy(m.data, data, total() * elemsize);
  return m;
}

void Mat::fill(float v) {
  auto* p = static_cast<float*>(data);
  std::fill(p, p + total() * elemsize / sizeof(float), v);
}

Mat Mat::reshape(int w_) const { return reshape_to(1, w_, 1, 1, 1); }
Mat Mat::reshape(int w_, int h_) const { return reshape_to(2, w_, h_, 1, 1); }
Mat Mat::reshape(int w_, int h_, int c_) const { return reshape_to(3, w_, h_, 1, c_); }
Mat Mat::reshape(int w_, int h_, int d_, int c_) const { return reshape_to(4, w_, h_, d_, c_); }

Mat Mat::reshape_to(int dims_, int w_, int h_, int d_, int c_) const {
  Mat shaped;
  const size_t count = static_cast<size_t>(w) * h * d * c;
  if (empty() || blob_values({w_, h_, d_, c_}) != count || !shaped.set_shape(dims_, w_, h_, d_, c_, elemsize, elempack))
    return shaped;
  bool src_dense = c == 1 || cstep == static_cast<size_t>(w) * h * d;
  bool dst_dense = c_ == 1 || shaped.cstep == static_cast<size_t>(w_) * h_ * d_;
  if (src_dense && dst_dense) {
    shaped.data = data;
    shaped.refcount = refcount;
    if (refcount) refcount->fetch_add(1);
    return shaped;
  }
  shaped.allocate();
  copy_linear(*this, shaped);
  return shaped;
}

Mat Mat::channel(int ch) {
  Mat m;
  m.data = static_cast<unsigned char*>(data) + cstep * ch * elemsize;
  if (dims == 4)
    m.set_shape(3, w, h, 1, d, elemsize, elempack), m.cstep = static_cast<size_t>(w) * h;
  else
    m.set_shape(2, w, h, 1, 1, elemsize, elempack);
  return m;
}

const Mat Mat::channel(int ch) const { return const_cast<Mat*>(this)->channel(ch); }

Mat Mat::channel_range(int ch, int count) {
  Mat m;
  m.data = static_cast<unsigned char*>(data) + cstep * ch * elemsize;
  m.set_shape(dims, w, h, d, count, elemsize, elempack);
  m.cstep = cstep;
  return m;
}

const Mat Mat::channel_range(int ch, int count) const { return const_cast<Mat*>(this)->channel_range(ch, count); }

Mat Mat::row_range(int y, int count) {
  Mat m;
  m.data = static_cast<unsigned char*>(data) + static_cast<size_t>(w) * y * elemsize;
  m.set_shape(2, w, count, 1, 1, elemsize, elempack);
  return m;
}

const Mat Mat::row_range(int y, int count) const { return const_cast<Mat*>(this)->row_range(y, count); }

Mat Mat::from_float16(const unsigned short* src, int size) {
  Mat m(size);
  if (m.empty()) return m;
  auto* p = static_cast<float*>(m.data);
  for (int i = 0; i < size; i++) p[i] = float16_to_float32(src[i]);
  return m;
}

unsigned short float32_to_float16(float value) {
  uint32_t x;
  std::memcpy(&x, &value, 4);
  uint32_t sign = (x >> 16) & 0x8000u;
  int32_t exponent = static_cast<int32_t>((x >> 23) & 0xff);
  uint32_t mantissa = x & 0x7fffffu;
  if (exponent == 0xff) return static_cast<unsigned short>(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
  int32_t e = exponent - 127 + 15;
  if (e >= 0x1f) return static_cast<unsigned short>(sign | 0x7c00u);
  if (e <= 0) {
    if (e < -10) return static_cast<unsigned short>(sign);
    mantissa |= 0x800000u;
    uint32_t shift = static_cast<uint32_t>(14 - e);
    uint32_t half = mantissa >> shift;
    uint32_t rest = mantissa & ((1u << shift) - 1);
    uint32_t mid = 1u << (shift - 1);
    if (rest > mid || (rest == mid && (half & 1u))) half++;
    return static_cast<unsigned short>(sign | half);
  }
  uint32_t half = sign | (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
  uint32_t rest = mantissa & 0x1fffu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) half++;  // may carry into the exponent, as it should
  return static_cast<unsigned short>(half);
}

float float16_to_float32(unsigned short value) {
  uint32_t sign = (static_cast<uint32_t>(value) & 0x8000u) << 16;
  uint32_t exponent = (value >> 10) & 0x1fu;
  uint32_t mantissa = value & 0x3ffu;
  uint32_t x;
  if (exponent == 0) {
    if (mantissa == 0) {
      x = sign;
    } else {
      int e = -1;
      do {
        e++;
        mantissa <<= 1;
      } while ((mantissa & 0x400u) == 0);
      x = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3ffu) << 13);
    }
  } else if (exponent == 0x1f) {
    x = sign | 0x7f800000u | (mantissa << 13);
  } else {
    x = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &x, 4);
  return f;
}

}  // namespace nn
