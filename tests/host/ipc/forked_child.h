#pragma once
// A forked child process for lock tests between real processes, with a pipe
// each way: the child reports steps to the parent, the parent releases it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace zenko::test {

class ForkedChild {
 public:
  // Runs `body` in a child process that exits with its result.
  explicit ForkedChild(const std::function<int(ForkedChild&)>& body) {
    if (pipe2(toParent_, O_CLOEXEC) != 0 || pipe2(toChild_, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(toParent_[0]);
      ::close(toChild_[1]);
      _exit(body(*this));
    }
    ::close(toParent_[1]);
    ::close(toChild_[0]);
    toParent_[1] = toChild_[0] = -1;
  }
  ~ForkedChild() {
    kill();
    for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  bool started() const { return pid_ > 0; }

  // Child side.
  void tell(char c) { (void)!::write(toParent_[1], &c, 1); }
  void awaitGo() {
    char c;
    while (::read(toChild_[0], &c, 1) < 0 && errno == EINTR) {
    }
  }

  // Parent side: the next byte from the child, or 0 after `timeoutMs`.
  char awaitMessage(int timeoutMs) {
    pollfd p{toParent_[0], POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return 0;
    char c = 0;
    return ::read(toParent_[0], &c, 1) == 1 ? c : 0;
  }
  void go() {
    const char c = 'g';
    (void)!::write(toChild_[1], &c, 1);
  }
  // The child's exit code after it ended by itself; -1 when it did not.
  int wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Kills the child at once and reaps it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
};

}  // namespace zenko::test
