#include "host/platform/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace zenko {

bool writeFully(int fd, const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t put = write(fd, p, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put, length -= static_cast<std::size_t>(put);
  }
  return true;
}

bool preadFully(int fd, void* out, std::size_t length, off_t offset) {
  char* p = static_cast<char*>(out);
  while (length > 0) {
    const ssize_t got = pread(fd, p, length, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got, offset += got, length -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace zenko
