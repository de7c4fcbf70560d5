#pragma once
// A reader/writer lock between processes on two lock files, "<stem>.rlc" and
// "<stem>.wlc", under R/rwfilelock (see host/platform/names.h).
//
// A writer holds .wlc exclusively, then waits for .rlc exclusively; a reader
// first passes a shared lock on .wlc (so it waits while a writer holds or is
// acquiring the lock: writers are preferred), then holds .rlc shared. Busy
// files are polled every 15 ms; the kernel drops the locks of a process that
// dies.
#include <filesystem>
#include <string>

#include "host/platform/lock_file.h"

namespace zenko {

class RwFileLock {
 public:
  static constexpr int kRetryMs = 15;
  // How long lock() waits for a busy lock before giving up.
  static constexpr int kWaitLimitMs = 10000;

  // Forms the lock-file paths for `baseName` (every '/', ':' and '\' in it
  // becomes '_'), creating R/rwfilelock when missing. The paths stay empty,
  // and the lock cannot be taken, when R is unusable or a name would be too
  // long for a file name. Nothing is opened yet.
  RwFileLock(bool readerMode, const std::string& baseName, int waitLimitMs = kWaitLimitMs);
  ~RwFileLock();
  RwFileLock(const RwFileLock&) = delete;
  RwFileLock& operator=(const RwFileLock&) = delete;

  // Takes the lock; true once it is held (also when it already was). False
  // when the paths are empty, the wait limit passes, or a lock file fails
  // otherwise than by being busy (reported on standard output).
  bool lock();
  // Releases a held lock; a failing close is reported on standard output.
  void unlock();

  bool isFormed() const { return !rlcPath_.empty(); }
  bool isLocked() const { return locked_; }
  const std::filesystem::path& readerWriterPath() const { return rlcPath_; }
  const std::filesystem::path& writerPath() const { return wlcPath_; }

 private:
  bool lockAsReader(double deadlineMs);
  bool lockAsWriter(double deadlineMs);

  std::filesystem::path rlcPath_;
  std::filesystem::path wlcPath_;
  LockFile rlc_;
  LockFile wlc_;
  bool locked_ = false;
  bool readerMode_;
  int waitLimitMs_;
};

}  // namespace zenko
