#pragma once
// Waiting on a descriptor that other descriptors can interrupt, and the
// event descriptor that does the interrupting.
#include <poll.h>

#include <span>

#include "host/platform/unique_fd.h"

namespace zenko {

// A manual-reset event: readable from signal() until reset().
class EventFd {
 public:
  // False when the kernel refuses a new descriptor.
  bool create();
  void signal();
  void reset();
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

enum class WaitResult { Ready, Cancelled, TimedOut, Failed };

// Waits until `fd` reports one of `events` (POLLIN, POLLOUT), any of
// `cancelFds` becomes readable, or `timeoutMs` passes (negative: no limit).
// A hang-up or error on `fd` counts as ready so the following call sees it.
WaitResult waitForFd(int fd, short events, std::span<const int> cancelFds, int timeoutMs);

}  // namespace zenko
