#include "tools/service_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern "C" char** environ;

namespace zenko::tools {

bool ServiceProcess::start(const std::vector<char*>& command) {
  // The client waits for its signals in a thread of its own with them
  // blocked everywhere else; the service must not inherit that mask.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const std::lock_guard hold(lock_);
  started_ = posix_spawnp(&pid_, command[0], nullptr, &attributes, command.data(), environ) == 0;
  posix_spawnattr_destroy(&attributes);
  if (!started_) pid_ = -1;
  return started_;
}

bool ServiceProcess::running() { return pid_ > 0 && !reap(false); }

bool ServiceProcess::waitFor(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int ServiceProcess::wait() {
  if (pid_ > 0) reap(true);
  return status_;
}

void ServiceProcess::signal(int signal) {
  const std::lock_guard hold(lock_);
  if (pid_ > 0) kill(pid_, signal);
}

bool ServiceProcess::reap(bool block) {
  // Look without reaping first: until waitpid() below the pid stays ours.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0 ||
      info.si_pid != pid_) {
    return false;
  }
  const std::lock_guard hold(lock_);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

}  // namespace zenko::tools
