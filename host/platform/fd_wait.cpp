#include "host/platform/fd_wait.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace zenko {

bool EventFd::create() {
  fd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return static_cast<bool>(fd_);
}

void EventFd::signal() {
  const std::uint64_t one = 1;
  // A full counter is still readable, so a failed write loses nothing.
  [[maybe_unused]] ssize_t n = write(fd_.get(), &one, sizeof one);
}

void EventFd::reset() {
  std::uint64_t value = 0;
  [[maybe_unused]] ssize_t n = read(fd_.get(), &value, sizeof value);
}

WaitResult waitForFd(int fd, short events, std::span<const int> cancelFds, int timeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(cancelFds.size() + 1);
  fds.push_back({fd, events, 0});
  for (int cancel : cancelFds) fds.push_back({cancel, POLLIN, 0});
  int n;
  do {
    n = poll(fds.data(), fds.size(), timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return WaitResult::Failed;
  if (n == 0) return WaitResult::TimedOut;
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents != 0) return WaitResult::Cancelled;
  }
  return WaitResult::Ready;
}

}  // namespace zenko
