#include "host/ipc/pipe_frame.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "host/platform/fd_wait.h"
#include "host/util/clock.h"

namespace zenko {

namespace {

// Time left until `deadline` (negative deadline: no limit, -1).
int remainingMs(double deadline) {
  if (deadline < 0) return -1;
  return static_cast<int>(std::max(0.0, std::ceil(deadline - nowMs())));
}

// Moves exactly `size` bytes, waiting between steps; every step asks for the
// remaining bytes only.
template <class Byte, class Step>
bool transfer(int fd, short events, const FrameWait& wait, double deadline, Byte* data, std::size_t size, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = step(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return false;  // the peer closed
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (waitForFd(fd, events, wait.cancelFds, remainingMs(deadline)) != WaitResult::Ready) return false;
  }
  return true;
}

ssize_t receiveStep(int fd, char* data, std::size_t size) { return recv(fd, data, size, MSG_DONTWAIT); }

ssize_t sendStep(int fd, const char* data, std::size_t size) {
  return send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// The first payload allocation; small frames take one allocation of their size.
constexpr std::size_t kFirstChunk = 64 * 1024;

double deadlineOf(const FrameWait& wait) { return wait.timeoutMs < 0 ? -1.0 : nowMs() + wait.timeoutMs; }

}  // namespace

bool readFrame(int fd, const FrameWait& wait, std::string& payload, FrameCharge* charge) {
  const double deadline = deadlineOf(wait);
  unsigned char header[PipeFrame::kHeaderSize];
  if (!transfer(fd, POLLIN, wait, deadline, reinterpret_cast<char*>(header), sizeof header, receiveStep)) {
    return false;
  }
  const std::uint32_t length =
      header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
  if (length == 0 || length > PipeFrame::kMaxLength) return false;
  // The buffer grows with the bytes that really arrive, at most doubling,
  // so a peer that only announces a length holds next to nothing.
  payload.clear();
  std::size_t done = 0;
  while (done < length) {
    const std::size_t room = std::min<std::size_t>(length, std::max(kFirstChunk, 2 * done));
    bool received = charge == nullptr || charge->growTo(room);
    if (received) {
      payload.resize(room);
      received = transfer(fd, POLLIN, wait, deadline, payload.data() + done, room - done, receiveStep);
    }
    if (!received) {
      std::string().swap(payload);
      return false;
    }
    done = room;
  }
  return true;  // std::string keeps a NUL after the payload
}

bool writeFrame(int fd, const FrameWait& wait, std::string_view payload) {
  if (payload.empty() || payload.size() > PipeFrame::kMaxLength) return false;
  const double deadline = deadlineOf(wait);
  const auto length = static_cast<std::uint32_t>(payload.size());
  char header[PipeFrame::kHeaderSize] = {static_cast<char>(length & 0xff), static_cast<char>((length >> 8) & 0xff),
                                         static_cast<char>((length >> 16) & 0xff),
                                         static_cast<char>((length >> 24) & 0xff)};
  return transfer(fd, POLLOUT, wait, deadline, header, sizeof header, sendStep) &&
         transfer(fd, POLLOUT, wait, deadline, payload.data(), payload.size(), sendStep);
}

}  // namespace zenko
