#pragma once
// Running a helper program with a fixed argument list: no shell, nothing of
// it interpreted, standard input empty, its output collected.
#include <cstddef>
#include <string>
#include <vector>

namespace zenko {

struct ProgramRun {
  bool started = false;   // false: the program could not be run at all
  bool finished = false;  // false: killed for its time or its output size
  int exitCode = -1;      // when finished; 128 + signal when a signal ended it
  std::string out;        // standard output
  std::string err;        // standard error
};

// Runs `argv[0]` (looked up in PATH) with exactly `argv`. A program that
// runs longer than `timeoutMs` or writes more than `maxOutput` bytes is
// killed and reported as not finished.
ProgramRun runProgram(const std::vector<std::string>& argv, int timeoutMs, std::size_t maxOutput);

}  // namespace zenko
