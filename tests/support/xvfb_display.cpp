#include "tests/support/xvfb_display.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace zenko::test {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr int kStartWaitMs = 10000;

}  // namespace

XvfbDisplay::XvfbDisplay(const std::filesystem::path& folder) {
  if (access(kXvfb, X_OK) != 0) {
    why_ = "Xvfb is not installed";
    return;
  }
  // -displayfd picks a free display number and writes it on standard output.
  server_ = std::make_unique<ChildProcess>(
      kXvfb, std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "64x64x24"}, folder,
      folder, std::vector<std::string>{}, "xvfb-");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string out = server_->out();
    if (out.find('\n') != std::string::npos) {
      display_ = ":" + out.substr(0, out.find('\n'));
      return;
    }
    if (server_->waitExit(50).has_value()) break;
  }
  why_ = "Xvfb did not start: " + server_->err();
  server_.reset();
}

}  // namespace zenko::test
