#pragma once
// The client liveness lock file R/kestrelclient-<pid>.lock (see names.h):
// the client's half, which holds it for the client's whole life, and the
// service's check of it.
#include <cstdint>
#include <filesystem>
#include <string>

#include "host/platform/unique_fd.h"

namespace zenko {

// The lock file of client `pid` in the runtime folder; empty when the
// runtime folder cannot be had.
std::filesystem::path clientLockPath(std::uint32_t pid);

// Held by a client process: the file is made under a temporary name, locked
// shared and only then renamed into place, so the service never sees it
// unlocked while the client lives. The kernel drops the lock when the
// process ends, however it ends.
class ClientLock {
 public:
  bool acquire(std::uint32_t pid, std::string* error);
  // Gives the lock up; the file stays, and counts as gone.
  void release() { fd_.reset(); }

 private:
  UniqueFd fd_;
};

// The service's check: alive while someone holds the lock file of `pid`.
// A missing file, one we may not open, or a lock the service can take means
// gone; a check that fails for want of resources counts as alive.
bool clientAlive(std::uint32_t pid);

}  // namespace zenko
