#pragma once
// A bound on the frame bytes that all connections of a server buffer
// together. A reader charges bytes as they arrive, not as a frame header
// announces them, so idle or slow peers hold only what they really sent.
#include <atomic>
#include <cstddef>

namespace zenko {

class FrameBudget {
 public:
  explicit FrameBudget(std::size_t limit) : limit_(limit) {}
  FrameBudget(const FrameBudget&) = delete;
  FrameBudget& operator=(const FrameBudget&) = delete;

  // Takes `bytes` when they fit under the limit with what is taken already.
  bool take(std::size_t bytes);
  void give(std::size_t bytes) { used_.fetch_sub(bytes); }
  std::size_t used() const { return used_.load(); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

// What one reader has taken from a budget (none: unbounded); given back on
// release() or destruction.
class FrameCharge {
 public:
  explicit FrameCharge(FrameBudget* budget = nullptr) : budget_(budget) {}
  ~FrameCharge() { release(); }
  FrameCharge(const FrameCharge&) = delete;
  FrameCharge& operator=(const FrameCharge&) = delete;

  // Raises the charge to `total` bytes; false, charge unchanged, when the
  // budget cannot give that much.
  bool growTo(std::size_t total);
  void release();

 private:
  FrameBudget* budget_;
  std::size_t charged_ = 0;
};

}  // namespace zenko
