#include "host/platform/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "host/platform/unique_fd.h"

extern char** environ;

namespace zenko {
namespace {

constexpr std::size_t kMaxErrorText = 64 * 1024;

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

int waitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Appends what is there on `fd` to `text`; at its end sets `fd` to -1, and
// sets `overflow` when `text` would pass `limit`.
void drain(int& fd, std::string& text, std::size_t limit, bool& overflow) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0) {
    if (errno != EINTR && errno != EAGAIN) fd = -1;
    return;
  }
  if (n == 0) {
    fd = -1;
  } else if (text.size() + static_cast<std::size_t>(n) > limit) {
    overflow = true;
  } else {
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, int timeoutMs, std::size_t maxOutput) {
  ProgramRun run;
  if (argv.empty()) return run;
  UniqueFd outRead, outWrite, errRead, errWrite;
  if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) return run;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  run.started = true;
  outWrite.reset();
  errWrite.reset();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int outFd = outRead.get();
  int errFd = errRead.get();
  bool overflow = false;
  bool timedOut = false;
  while ((outFd >= 0 || errFd >= 0) && !overflow) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (fds[0].revents != 0) drain(outFd, run.out, maxOutput, overflow);
    if (fds[1].revents != 0 && !overflow) drain(errFd, run.err, kMaxErrorText, overflow);
  }
  const bool complete = outFd < 0 && errFd < 0;
  if (!complete) kill(pid, SIGKILL);
  run.exitCode = waitChild(pid);
  run.finished = complete && !timedOut && !overflow;
  if (!run.finished) run.exitCode = -1;
  return run;
}

}  // namespace zenko
