#include "host/platform/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace zenko {
namespace {

// Crashes a child that installed the handler; returns what it wrote to
// standard error and how it ended.
std::string crashChild(int sig, int& status) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    installCrashHandler();
    installCrashHandler();  // a second call changes nothing
    raise(sig);
    _exit(0);
  }
  close(fds[1]);
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, n);
  close(fds[0]);
  waitpid(pid, &status, 0);
  return err;
}

TEST(CrashHandler, ReportsTheSignalAndABacktraceThenDiesOfIt) {
  for (int sig : {SIGSEGV, SIGABRT, SIGFPE}) {
    int status = 0;
    const std::string err = crashChild(sig, status);
    EXPECT_NE(err.find(std::string("fatal signal ") + sigabbrev_np(sig)), std::string::npos) << err;
    EXPECT_NE(err.find("backtrace:\n"), std::string::npos) << err;
    EXPECT_GT(std::count(err.begin(), err.end(), '\n'), 2) << "frames follow: " << err;
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
  }
}

}  // namespace
}  // namespace zenko
