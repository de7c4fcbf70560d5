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
  xclip_ = std::make_unique<ChildProcess>(
      kXclipPath, std::vector<std::string>{"-quiet", "-selection", "clipboard", "-target", target, "-in", file.string()},
      folder, folder, std::vector<std::string>{}, "xclip-");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const ProgramRun offered =
        runProgram({kXclipPath, "-selection", "clipboard", "-out", "-target", "TARGETS"}, 5000, 1 << 16);
    if (offered.out.find(target) != std::string::npos) {
      owns_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zenko::test
