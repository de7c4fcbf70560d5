#pragma once
// Runs a piece of a test as another user: a forked child whose effective
// uid is kOtherUid while its file-system uid stays root's, so it can still
// reach our private sockets and only the peer-credential check can tell it
// apart. Needs root.
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zenko::test {

inline constexpr uid_t kOtherUid = 65534;

inline bool canActAsOtherUser() { return geteuid() == 0; }

// Starts `body` in the child; its exit code (0..125) is what `body`
// returns, 126 when the uid could not be changed. -1 when fork fails.
template <class Body>
pid_t startAsOtherUser(Body body) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (seteuid(kOtherUid) != 0) _exit(126);
  setfsuid(0);
  if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != 0 || geteuid() != kOtherUid) _exit(126);
  _exit(body());
}

// The exit code of a child, -1 when it did not exit normally.
inline int waitForChild(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace zenko::test
