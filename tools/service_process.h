#pragma once
// The service that the protocol client starts, awaits and, when it must,
// ends. Signals reach it only while it has not been reaped, so a signal can
// never hit another process that got its pid afterwards.
#include <sys/types.h>

#include <mutex>
#include <vector>

namespace zenko::tools {

class ServiceProcess {
 public:
  // Starts `command` (NULL-terminated, found on PATH) with no signal
  // blocked, whatever this process blocks. False when it cannot start.
  bool start(const std::vector<char*>& command);
  bool started() const { return started_; }

  // True while the service still runs.
  bool running();
  // Waits up to `timeoutMs` for its end; true once it has ended.
  bool waitFor(int timeoutMs);
  // Waits for its end; its exit code, 128 + signal when a signal ended it.
  int wait();

  // Sends `signal` while it has not been reaped; callable from any thread.
  void signal(int signal);

 private:
  bool reap(bool block);

  std::mutex lock_;  // reaping and signalling
  pid_t pid_ = -1;
  bool started_ = false;
  int status_ = 0;
};

}  // namespace zenko::tools
