#pragma once
// A peer that speaks to a pipe server byte by byte, for tests that need
// malformed or slowly written frames.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "host/platform/local_socket.h"
#include "host/platform/unique_fd.h"

namespace zenko::test {

// Points the runtime folder at `dir` for this process.
void useRuntimeFolder(const std::string& dir);

// A pipe name no other test process uses.
std::string uniquePipeName(const std::string& stem);

// A blocking connection to the pipe `name`; invalid when it cannot connect.
UniqueFd rawConnect(const std::string& name);

// The frame header for `length`, little-endian.
std::string frameHeader(std::uint32_t length);
inline std::string frame(std::string_view payload) {
  return frameHeader(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

// Writes all of `bytes`; false when the peer is gone.
bool sendBytes(int fd, std::string_view bytes);

// One reply frame, or none when the connection ends (or nothing comes
// within `timeout`).
std::optional<std::string> readReply(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// True when the other end closes without sending anything more.
bool closedWithoutAnswer(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A pipe server that the test drives by hand, as a parent application.
class ManualServer {
 public:
  explicit ManualServer(const std::string& name);
  // The next connection; invalid (and a test failure) when none comes.
  UniqueFd accept(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  LocalListener listener_;
};

// Polls `done` every millisecond until it holds or `timeout` passes.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zenko::test
