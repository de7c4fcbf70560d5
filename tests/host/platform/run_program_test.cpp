#include "host/platform/run_program.h"

#include <gtest/gtest.h>

namespace zenko {
namespace {

TEST(RunProgram, ArgumentsReachTheProgramAsTheyAre) {
  // A shell would expand these; the program must see them unchanged.
  const ProgramRun run = runProgram({"printf", "%s|", "$HOME", "a b", "*", "; echo no"}, 10000, 1024);
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "$HOME|a b|*|; echo no|");
}

TEST(RunProgram, ReportsExitCodesErrorsAndProgramsThatCannotRun) {
  const ProgramRun failed = runProgram({"ls", "/no/such/folder"}, 10000, 1024);
  EXPECT_TRUE(failed.finished);
  EXPECT_NE(failed.exitCode, 0);
  EXPECT_NE(failed.err.find("/no/such/folder"), std::string::npos);

  EXPECT_FALSE(runProgram({"no-such-program-zenko"}, 10000, 1024).started);
  EXPECT_FALSE(runProgram({}, 10000, 1024).started);
}

TEST(RunProgram, KillsAProgramThatRunsTooLongOrWritesTooMuch) {
  const ProgramRun slow = runProgram({"sleep", "30"}, 100, 1024);
  EXPECT_TRUE(slow.started);
  EXPECT_FALSE(slow.finished);

  const ProgramRun talkative = runProgram({"yes"}, 10000, 4096);
  EXPECT_TRUE(talkative.started);
  EXPECT_FALSE(talkative.finished);
  EXPECT_LE(talkative.out.size(), 4096u);
}

}  // namespace
}  // namespace zenko
