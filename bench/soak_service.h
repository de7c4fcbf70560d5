#pragma once
// One zenkoserv process of a soak: started with its pipes and its output in
// a log file, waited for until its start-up message, stopped through its
// pipe and awaited with a bound, killed only when it does not end in time.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/parent_pipe.h"

namespace zenko::bench {

class SoakService {
 public:
  static constexpr int kHung = -2;  // stop()'s answer for a service that had to be killed

  // `name` makes its pipe names; `args` are the mode's own options.
  SoakService(std::string program, std::string name, std::vector<std::string> args, std::filesystem::path log);
  ~SoakService();
  SoakService(const SoakService&) = delete;
  SoakService& operator=(const SoakService&) = delete;

  // Starts it and waits up to `waitMs` for its start-up message; false when
  // it cannot start or sends none in time.
  bool start(int waitMs);
  pid_t pid() const { return pid_; }
  // The pipe it serves.
  std::string pipe() const { return "s-" + name_; }
  const std::string& name() const { return name_; }

  // Sends the stop request (function 3) and waits up to `waitMs` for the
  // end: the exit code, 128 + the signal that ended it, or kHung.
  int stop(int waitMs);

 private:
  // Waits up to `waitMs` for the end; false while it still runs.
  bool reap(int waitMs);

  std::string program_, name_;
  std::vector<std::string> args_;
  std::filesystem::path log_;
  std::unique_ptr<tools::ParentPipe> parent_;
  pid_t pid_ = -1;
  int status_ = 0;
};

}  // namespace zenko::bench
