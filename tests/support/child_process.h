#pragma once
// A program run by a test: its standard input is a pipe the test writes,
// its standard output and error go to files the test reads, it runs in a
// given working folder with the test's environment plus some variables, or
// with those variables alone.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zenko::test {

// The zenkoserv and zenkoclient programs of this build.
std::string zenkoservPath();
std::string zenkoclientPath();

class ChildProcess {
 public:
  // What the child's environment starts from: the test's own, or nothing.
  enum class BaseEnv { Inherited, Empty };

  // Starts `program` with `args`; `outputFolder` receives "stdout" and
  // "stderr" of this child (prefixed by `tag` when given). `extraEnv` holds
  // "NAME=value" texts added to the environment `base` gives.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& workFolder, const std::filesystem::path& outputFolder,
               const std::vector<std::string>& extraEnv = {}, const std::string& tag = "",
               BaseEnv base = BaseEnv::Inherited);
  // Kills a child that is still running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0 || exitCode_.has_value(); }
  pid_t pid() const { return pid_; }

  void writeInput(const std::string& text);
  void closeInput();

  // The exit code once the child has ended, waiting up to `timeoutMs`;
  // none while it still runs. A child ended by a signal gives 128 + signal.
  std::optional<int> waitExit(int timeoutMs);
  void kill();

  std::string out() const;
  std::string err() const;
  // Waits up to `timeoutMs` for `text` to appear on standard output.
  bool waitForOutput(const std::string& text, int timeoutMs) const;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> exitCode_;
  std::filesystem::path outPath_;
  std::filesystem::path errPath_;
};

}  // namespace zenko::test
