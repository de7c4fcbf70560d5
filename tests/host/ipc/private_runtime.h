#pragma once
// Points the runtime folder R at a fresh private folder for one test, so lock
// files never meet those of other tests or of a running service; and gives
// share ids no other process uses.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zenko::test {

class PrivateRuntime {
 public:
  PrivateRuntime() { chmod(dir_.path().c_str(), 0700); }
  PrivateRuntime(const PrivateRuntime&) = delete;
  PrivateRuntime& operator=(const PrivateRuntime&) = delete;

  // R itself.
  std::filesystem::path folder() const { return dir_ / "zenko"; }

 private:
  TempDir dir_;
  ScopedEnv env_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
};

// A share id unique to this process and call.
inline std::string uniqueShareId(const std::string& tag) {
  static int counter = 0;
  return "zenko-test-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace zenko::test
