// Every program that links the runtime runs OpenMP with threads that sleep
// when idle, whatever its environment asked for.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(OpenMpWaitPolicy, IsPassiveInThisProcess) {
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  ASSERT_NE(policy, nullptr);
  EXPECT_EQ(strcasecmp(policy, "passive"), 0) << policy;
  EXPECT_EQ(std::getenv("GOMP_SPINCOUNT"), nullptr);
}

// The runtime's own view, as it prints it when loaded: the environment a
// program sees later says nothing about what the runtime read.
TEST(OpenMpWaitPolicy, OverridesASpinningEnvironment) {
  for (const char* asked : {"OMP_WAIT_POLICY=ACTIVE", "GOMP_SPINCOUNT=infinite", "OMP_WAIT_POLICY=passive"}) {
    zenko::test::TempDir dir;
    zenko::test::ChildProcess child(std::filesystem::canonical("/proc/self/exe").string(),
                                    {"--gtest_filter=OpenMpWaitPolicy.IsPassiveInThisProcess"}, dir.path(),
                                    dir.path(), {asked, "OMP_DISPLAY_ENV=verbose"});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.waitExit(60000), 0) << asked << "\n" << child.out();
    EXPECT_NE(child.out().find("[  PASSED  ] 1 test"), std::string::npos) << asked << "\n" << child.out();
    EXPECT_NE(child.err().find("OMP_WAIT_POLICY = 'PASSIVE'"), std::string::npos) << asked << "\n" << child.err();
    EXPECT_NE(child.err().find("GOMP_SPINCOUNT = '0'"), std::string::npos) << asked << "\n" << child.err();
  }
}

}  // namespace
