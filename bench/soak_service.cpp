#include "bench/soak_service.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "bench/soak_peers.h"

extern "C" char** environ;

namespace zenko::bench {

SoakService::SoakService(std::string program, std::string name, std::vector<std::string> args,
                         std::filesystem::path log)
    : program_(std::move(program)), name_(std::move(name)), args_(std::move(args)), log_(std::move(log)) {}

SoakService::~SoakService() {
  if (pid_ > 0 && !reap(0)) {
    kill(pid_, SIGKILL);
    reap(5000);
  }
}

bool SoakService::start(int waitMs) {
  parent_ = std::make_unique<tools::ParentPipe>();
  if (!parent_->start("p-" + name_)) return false;
  std::vector<std::string> words = {program_};
  words.insert(words.end(), args_.begin(), args_.end());
  words.insert(words.end(), {"--parentserv", "p-" + name_, "--clientserv", pipe()});
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Every reply is printed too: only the log keeps it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const bool spawned = posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) {
    pid_ = -1;
    return false;
  }
  return parent_->waitMessage(0, waitMs).has_value();
}

int SoakService::stop(int waitMs) {
  if (pid_ <= 0) return status_;
  {
    UniqueFd fd = connectPipe(pipe());
    callFrame(fd, R"({"func": 3})", waitMs);
  }
  if (!reap(waitMs)) {
    kill(pid_, SIGKILL);
    reap(waitMs);
    status_ = kHung;
  }
  parent_.reset();
  return status_;
}

bool SoakService::reap(int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zenko::bench
