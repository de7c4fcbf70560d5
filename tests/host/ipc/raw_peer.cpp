#include "tests/host/ipc/raw_peer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace zenko::test {

void useRuntimeFolder(const std::string& dir) { setenv("XDG_RUNTIME_DIR", dir.c_str(), 1); }

std::string uniquePipeName(const std::string& stem) {
  static std::atomic<int> counter{0};
  return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

UniqueFd rawConnect(const std::string& name) {
  FolderResult path = pipeSocketPath(name);
  if (!path) return {};
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

std::string frameHeader(std::uint32_t length) {
  std::string header(4, '\0');
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  return header;
}

bool sendBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// Reads exactly `size` bytes; false on end, error or time-out.
bool readExactly(int fd, char* data, std::size_t size, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
    const ssize_t n = recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> readReply(int fd, std::chrono::milliseconds timeout) {
  unsigned char header[4];
  if (!readExactly(fd, reinterpret_cast<char*>(header), 4, timeout)) return std::nullopt;
  const std::uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t{header[3]} << 24);
  std::string payload(length, '\0');
  if (!readExactly(fd, payload.data(), length, timeout)) return std::nullopt;
  return payload;
}

bool closedWithoutAnswer(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

ManualServer::ManualServer(const std::string& name) {
  std::string error;
  EXPECT_TRUE(listener_.open(pipeSocketPath(name).path, &error)) << error;
}

UniqueFd ManualServer::accept(std::chrono::milliseconds timeout) {
  UniqueFd fd;
  LocalListener::AcceptTrouble trouble = LocalListener::AcceptTrouble::None;
  eventually(
      [&] {
        return static_cast<bool>(fd = listener_.accept(&trouble)) || trouble == LocalListener::AcceptTrouble::Broken;
      },
      timeout);
  EXPECT_TRUE(fd) << "no connection came";
  return fd;
}

}  // namespace zenko::test
