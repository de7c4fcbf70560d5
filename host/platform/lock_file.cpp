#include "host/platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/platform/regular_file.h"

namespace zenko {

LockFile::~LockFile() { close(); }

LockFile::LockFile(LockFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::exchange(other.error_, 0)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

bool LockFile::open(const std::filesystem::path& path, bool writable) {
  close();
  // Non-blocking: a FIFO put at the name would otherwise hold the open until
  // someone writes to it. Only a regular file is taken.
  const int flags = (writable ? O_RDWR : O_RDONLY) | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  do {
    fd_ = ::open(path.c_str(), flags, 0600);
  } while (fd_ < 0 && errno == EINTR);
  error_ = fd_ < 0 ? errno : 0;
  if (fd_ >= 0 && !isRegularFile(fd_)) {
    ::close(fd_);
    fd_ = -1;
    error_ = EINVAL;
  }
  return fd_ >= 0;
}

LockOutcome LockFile::tryLock(LockMode mode) {
  if (fd_ < 0) {
    error_ = EBADF;
    return LockOutcome::Failed;
  }
  const int op = (mode == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int rc;
  do {
    rc = flock(fd_, op);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return LockOutcome::Locked;
  error_ = errno;
  return error_ == EWOULDBLOCK ? LockOutcome::Busy : LockOutcome::Failed;
}

bool LockFile::close() {
  if (fd_ < 0) return true;
  // Unlock explicitly: a forked child may share this open file, and closing
  // our descriptor alone would leave the lock held through its copy.
  flock(fd_, LOCK_UN);
  const int rc = ::close(fd_);
  fd_ = -1;
  error_ = rc != 0 ? errno : 0;
  return rc == 0;
}

}  // namespace zenko
