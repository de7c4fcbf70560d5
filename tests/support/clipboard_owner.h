#pragma once
// What a desktop program leaves on the clipboard, for tests on a private X
// display: xclip holds `bytes` as one target until the object goes.
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace zenko::test {

inline constexpr const char* kXclipPath = "/usr/bin/xclip";

class ClipboardOwner {
 public:
  // Copies on the display of $DISPLAY and waits until the clipboard offers
  // `target`; `folder` holds the copied file and xclip's output.
  ClipboardOwner(const std::string& target, const std::string& bytes, const std::filesystem::path& folder);

  // False when xclip did not take the clipboard in time.
  bool owns() const { return owns_; }
  // What went wrong when it does not.
  const std::string& why() const { return why_; }

 private:
  std::unique_ptr<ChildProcess> xclip_;
  bool owns_ = false;
  std::string why_;
};

}  // namespace zenko::test
