// The sanitizer build reports the program's own leaks and not the Vulkan
// driver's, even though the driver's block outlives the driver's instance.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using zenko::test::ChildProcess;

// `code` holds whatever waitExit returned, and `err` the child's standard error.
struct Ended {
  std::optional<int> code;
  std::string err;
};

// Runs the probe in a new temporary directory with an empty base environment. Only PATH and
// ASAN_OPTIONS are set, so leak detection is on regardless of the caller's environment.
Ended runProbe(const std::vector<std::string>& args) {
  zenko::test::TempDir dir;
  ChildProcess child(LEAK_PROBE, args, dir.path(), dir.path(),
                     {"PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16"}, "",
                     ChildProcess::BaseEnv::Empty);
  return {child.waitExit(120000), child.err()};
}

// Exit 2 is the probe's no-device code. Any LeakSanitizer text in standard error means something
// was reported.
TEST(LeakReport, TheDriversBlockIsNotReported) {
  const Ended ended = runProbe({});
  EXPECT_EQ(ended.code, 0) << "exit 2: no Vulkan device\n" << ended.err;
  EXPECT_EQ(ended.err.find("LeakSanitizer"), std::string::npos) << ended.err;
}

// With --leak, the report must name the losing function and the one 24-byte block, and the exit
// code must be nonzero.
TEST(LeakReport, ALeakOfOursIsReported) {
  const Ended ended = runProbe({"--leak"});
  EXPECT_NE(ended.code, 0);
  EXPECT_NE(ended.err.find("loseABlockOfOurs"), std::string::npos) << ended.err;
  EXPECT_NE(ended.err.find("24 byte(s) leaked in 1 allocation(s)"), std::string::npos) << ended.err;
}

}  // namespace
