#include "host/ipc/rw_file_lock.h"

#include <limits.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/platform/folders.h"
#include "host/platform/names.h"
#include "host/util/clock.h"

namespace zenko {

namespace fs = std::filesystem;

namespace {

// Printed as they stand, without a line end.
constexpr const char* kCannotCreateWriter = "Cannot create a writer lock file %s: %d";
constexpr const char* kCannotCloseWriter = "Cannot close a writer lock file %s: %d";
constexpr const char* kCannotCreateReaderWriter = "Cannot create a reader/writer lock file %s: %d";
constexpr const char* kCannotCloseReaderWriter = "Cannot close a reader/writer lock file %s: %d";

void report(const char* format, const fs::path& path, int error) {
  std::printf(format, path.c_str(), error);
  std::fflush(stdout);
}

// Opens `file` and locks it in `mode`, polling while it is busy, until
// `deadlineMs`. Busy after the deadline means the wait limit passed.
LockOutcome acquire(LockFile& file, const fs::path& path, bool writable, LockMode mode, double deadlineMs,
                    const char* createMessage) {
  if (!file.open(path, writable)) {
    report(createMessage, path, file.error());
    return LockOutcome::Failed;
  }
  for (;;) {
    const LockOutcome outcome = file.tryLock(mode);
    if (outcome == LockOutcome::Failed) report(createMessage, path, file.error());
    if (outcome != LockOutcome::Busy) return outcome;
    const double left = deadlineMs - nowMs();
    if (left <= 0) return LockOutcome::Busy;
    std::this_thread::sleep_for(
        std::chrono::duration<double, std::milli>(std::min<double>(left, RwFileLock::kRetryMs)));
  }
}

void closeReported(LockFile& file, const fs::path& path, const char* closeMessage) {
  if (!file.close()) report(closeMessage, path, file.error());
}

// The file-name stem of both lock files: the base name with its path and
// drive separators made plain characters.
std::string lockFileStem(const std::string& baseName) {
  std::string stem = baseName;
  std::replace_if(
      stem.begin(), stem.end(), [](char c) { return c == '/' || c == ':' || c == '\\'; }, '_');
  return stem;
}

}  // namespace

RwFileLock::RwFileLock(bool readerMode, const std::string& baseName, int waitLimitMs)
    : readerMode_(readerMode), waitLimitMs_(waitLimitMs) {
  const std::string stem = lockFileStem(baseName);
  const std::size_t extLength = std::strlen(names::kReaderWriterLockExt);  // .wlc is as long
  if (stem.find('\0') != std::string::npos || stem.size() + extLength > NAME_MAX) return;
  const FolderResult runtime = runtimeFolder();
  if (!runtime) return;
  const FolderResult folder = ensurePrivateFolder(runtime.path / names::kRwLockFolder);
  if (!folder) return;
  const std::string base = (folder.path / stem).native();
  if (base.size() + extLength >= PATH_MAX) return;
  rlcPath_ = base + names::kReaderWriterLockExt;
  wlcPath_ = base + names::kWriterLockExt;
}

RwFileLock::~RwFileLock() { unlock(); }

bool RwFileLock::lock() {
  if (!isFormed()) return false;
  if (locked_) return true;
  const double deadlineMs = nowMs() + waitLimitMs_;
  locked_ = readerMode_ ? lockAsReader(deadlineMs) : lockAsWriter(deadlineMs);
  return locked_;
}

bool RwFileLock::lockAsReader(double deadlineMs) {
  // Passing through .wlc makes a reader wait while a writer holds or awaits
  // the lock; the reader does not keep it.
  LockFile gate;
  const LockOutcome passed = acquire(gate, wlcPath_, false, LockMode::Shared, deadlineMs, kCannotCreateWriter);
  if (gate.isOpen()) closeReported(gate, wlcPath_, kCannotCloseWriter);
  if (passed != LockOutcome::Locked) return false;
  if (acquire(rlc_, rlcPath_, false, LockMode::Shared, deadlineMs, kCannotCreateReaderWriter) == LockOutcome::Locked) {
    return true;
  }
  rlc_.close();
  return false;
}

bool RwFileLock::lockAsWriter(double deadlineMs) {
  if (acquire(wlc_, wlcPath_, true, LockMode::Exclusive, deadlineMs, kCannotCreateWriter) == LockOutcome::Locked &&
      acquire(rlc_, rlcPath_, true, LockMode::Exclusive, deadlineMs, kCannotCreateReaderWriter) ==
          LockOutcome::Locked) {
    return true;
  }
  rlc_.close();
  wlc_.close();
  return false;
}

void RwFileLock::unlock() {
  if (!locked_) return;
  if (!readerMode_) closeReported(wlc_, wlcPath_, kCannotCloseWriter);
  closeReported(rlc_, rlcPath_, kCannotCloseReaderWriter);
  locked_ = false;
}

}  // namespace zenko
