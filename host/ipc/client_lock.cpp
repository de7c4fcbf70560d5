#include "host/ipc/client_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/platform/folders.h"
#include "host/platform/names.h"
#include "host/util/unique_id.h"

namespace zenko {
namespace fs = std::filesystem;

fs::path clientLockPath(std::uint32_t pid) {
  FolderResult runtime = runtimeFolder();
  if (!runtime) return {};
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", pid);
  return runtime.path / (std::string(names::kClientLockPrefix) + hex + names::kClientLockSuffix);
}

bool ClientLock::acquire(std::uint32_t pid, std::string* error) {
  release();
  const fs::path path = clientLockPath(pid);
  if (path.empty()) {
    *error = runtimeFolder().error;
    return false;
  }
  const fs::path temporary = path.parent_path() / ("." + path.filename().string() + "." + newUuidString());
  UniqueFd fd(open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const bool ok = fd && flock(fd.get(), LOCK_SH) == 0 && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    *error = "client lock " + path.string() + ": " + std::strerror(errno);
    if (fd) unlink(temporary.c_str());
    return false;
  }
  fd_ = std::move(fd);
  return true;
}

bool clientAlive(std::uint32_t pid) {
  const fs::path path = clientLockPath(pid);
  if (path.empty()) return false;
  // Non-blocking, so that something other than a file at the name cannot
  // hold up the main thread's wait.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    // Only a file that is not there, or not open to us, says the client has
    // gone; running out of descriptors or memory says nothing about it.
    return errno != ENOENT && errno != ENOTDIR && errno != EACCES && errno != EPERM && errno != ELOOP;
  }
  if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
    flock(fd.get(), LOCK_UN);
    return false;
  }
  // Held by the client, or the lock could not be tried (no lock memory):
  // only a free lock counts as gone.
  return true;
}

}  // namespace zenko
