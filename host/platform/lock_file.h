#pragma once
// A lock file: a file opened (or created, mode 0600) without following a
// symlink and locked with flock(). The lock belongs to the open file, so it
// is dropped when the file is closed or its process dies, and two LockFile
// objects exclude each other even inside one process.
#include <filesystem>

namespace zenko {

enum class LockMode { Shared, Exclusive };

enum class LockOutcome {
  Locked,
  Busy,    // another open file holds a conflicting lock
  Failed,  // any other error; errno-style code in error()
};

class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Opens the file, creating it when missing. False (error() set) on failure
  // and for anything but a regular file (EINVAL).
  bool open(const std::filesystem::path& path, bool writable);

  // One attempt, never waits.
  LockOutcome tryLock(LockMode mode);

  // Drops the lock and closes the file. False (error() set) when the close
  // fails; the file counts as closed all the same.
  bool close();

  bool isOpen() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace zenko
