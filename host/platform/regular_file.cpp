#include "host/platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace zenko {

bool isRegularFile(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

UniqueFd openRegularFile(const std::filesystem::path& path, std::uint64_t* size) {
  // O_NONBLOCK keeps a FIFO from holding the open; on a regular file it
  // changes nothing.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

bool holdsNonRegularFile(const std::filesystem::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace zenko
