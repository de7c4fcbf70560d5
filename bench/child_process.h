#pragma once
// What the benchmarks that measure whole programs share: one child process
// run and measured, the processors they all run on, medians.
#include <string>
#include <vector>

namespace zenko::bench {

struct ChildRun {
  double wall_ms = 0, cpu_ms = 0;
  double peak_mb = 0;  // the kernel's peak, which starts at the parent's size: measure small parents only
  std::string out;     // what the child wrote to standard output
  bool ok = false;     // started and ended with exit code 0
};

// Runs args (the program found on PATH unless a path is given) with the
// environment env; its standard error goes to ours unless quiet.
ChildRun run_child(const std::vector<std::string>& args, const std::vector<std::string>& env, bool quiet);

// The environment as this process was given it, less the names in `drop`,
// with `add` appended.
std::vector<std::string> environment(const std::vector<std::string>& drop, const std::vector<std::string>& add);

// Confines this process, and the children it starts afterwards, to the first
// n processors it may use.
void confine_to(int n);

double median(std::vector<double> values);

}  // namespace zenko::bench
