#include "host/ipc/frame_budget.h"

namespace zenko {

bool FrameBudget::take(std::size_t bytes) {
  std::size_t used = used_.load();
  do {
    if (bytes > limit_ - used) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return true;
}

bool FrameCharge::growTo(std::size_t total) {
  if (total <= charged_) return true;
  if (budget_ != nullptr && !budget_->take(total - charged_)) return false;
  charged_ = total;
  return true;
}

void FrameCharge::release() {
  if (budget_ != nullptr) budget_->give(charged_);
  charged_ = 0;
}

}  // namespace zenko
