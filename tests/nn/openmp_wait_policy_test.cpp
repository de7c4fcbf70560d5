// Every program that links the runtime runs OpenMP with threads that sleep
// when idle, whatever its environment asked for. Each child starts from an
// environment built here, not from the test's own, which a test run may have
// made passive already.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using zenko::test::ChildProcess;

const char* const kAskedToSpin[] = {nullptr, "OMP_WAIT_POLICY=ACTIVE", "GOMP_SPINCOUNT=infinite"};

struct Finished {
  std::optional<int> code;
  std::string out, err;
};

Finished runAlone(const std::string& program, const std::vector<std::string>& args, const char* asked,
                  std::vector<std::string> env = {}) {
  zenko::test::TempDir dir;
  env.push_back("PATH=/usr/bin:/bin");
  if (asked) env.push_back(asked);
  ChildProcess child(program, args, dir.path(), dir.path(), env, "", ChildProcess::BaseEnv::Empty);
  EXPECT_TRUE(child.started());
  Finished run;
  run.code = child.waitExit(60000);
  run.out = child.out();
  run.err = child.err();
  return run;
}

// What the threads do: the CPU time the probe burns while its main thread
// sleeps between parallel loops. A spinning thread burns about one core's
// worth; a sleeping one next to nothing.
TEST(OpenMpWaitPolicy, IdleThreadsBurnNoCpu) {
  for (const char* asked : kAskedToSpin) {
    SCOPED_TRACE(asked ? asked : "nothing asked");
    const Finished run = runAlone(OPENMP_IDLE_PROBE, {}, asked);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_LT(std::stod(run.out), 0.25) << "share of a core used while idle";
  }
}

// What the runtime read, in the service itself: the spin count it shows is
// the one its threads use, zero when they go to sleep at once.
TEST(OpenMpWaitPolicy, TheServiceSpinsZeroTimes) {
  for (const char* asked : kAskedToSpin) {
    SCOPED_TRACE(asked ? asked : "nothing asked");
    const Finished run =
        runAlone(zenko::test::zenkoservPath(), {"--modelid", "2", "x"}, asked, {"OMP_DISPLAY_ENV=verbose"});
    ASSERT_TRUE(run.code.has_value());
    EXPECT_NE(run.err.find("GOMP_SPINCOUNT = '0'"), std::string::npos) << run.err;
  }
}

}  // namespace
