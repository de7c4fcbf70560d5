#include "tests/support/clipboard_owner.h"

#include <chrono>
#include <thread>

#include "host/platform/run_program.h"
#include "tests/support/temp_dir.h"

namespace zenko::test {

ClipboardOwner::ClipboardOwner(const std::string& target, const std::string& bytes,
                               const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "copied";
  writeFile(file, bytes);
  // -quiet keeps xclip in the foreground, so ending the child ends the copy.
  const auto startXclip = [&] {
    xclip_ = std::make_unique<ChildProcess>(
        kXclipPath,
        std::vector<std::string>{"-quiet", "-selection", "clipboard", "-target", target, "-in", file.string()}, folder,
        folder, std::vector<std::string>{}, "xclip-");
  };
  startXclip();
  std::string offered;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    offered = runProgram({kXclipPath, "-selection", "clipboard", "-out", "-target", "TARGETS"}, 5000, 1 << 16).out;
    if (offered.find(target) != std::string::npos) {
      owns_ = true;
      return;
    }
    if (const std::optional<int> code = xclip_->waitExit(0)) {
      // A copy that ended before anyone asked for it is started again.
      why_ += "xclip ended with " + std::to_string(*code) + ": " + xclip_->err() + "\n";
      startXclip();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  why_ += "the clipboard offered only: " + offered + "; xclip said: " + xclip_->err();
}

}  // namespace zenko::test
