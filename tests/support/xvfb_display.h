#pragma once
// A private X display for tests that need a desktop session (the clipboard):
// Xvfb on a free display number, ended with the object.
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace zenko::test {

class XvfbDisplay {
 public:
  // `folder` receives the server's output.
  explicit XvfbDisplay(const std::filesystem::path& folder);

  // ":N", or empty when no server could be started (why() says why).
  const std::string& display() const { return display_; }
  const std::string& why() const { return why_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
  std::string why_;
};

}  // namespace zenko::test
