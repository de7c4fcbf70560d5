#pragma once
// Points the runtime folder R at a fresh private folder for one test, so lock
// files never meet those of other tests or of a running service; and gives
// share ids no other process uses.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace zenko::test {

class PrivateRuntime {
 public:
  PrivateRuntime() {
    if (const char* old = getenv("XDG_RUNTIME_DIR")) old_ = old;
    chmod(dir_.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  ~PrivateRuntime() { old_ ? setenv("XDG_RUNTIME_DIR", old_->c_str(), 1) : unsetenv("XDG_RUNTIME_DIR"); }
  PrivateRuntime(const PrivateRuntime&) = delete;
  PrivateRuntime& operator=(const PrivateRuntime&) = delete;

  // R itself.
  std::filesystem::path folder() const { return dir_ / "zenko"; }

 private:
  TempDir dir_;
  std::optional<std::string> old_;
};

// A share id unique to this process and call.
inline std::string uniqueShareId(const std::string& tag) {
  static int counter = 0;
  return "zenko-test-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace zenko::test
