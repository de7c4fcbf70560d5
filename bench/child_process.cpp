/*
 * Starts a child with posix_spawnp, collects its standard output through a pipe and takes wall
 * time around the spawn and wait; wait4's resource usage for that child gives its processor time
 * and peak resident size. environment builds the environment list that run_child takes, confine_to
 * narrows this process's affinity, which later children inherit, and median reduces repeated
 * measurements to one value.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

extern char** environ;

namespace zenko::bench {

ChildRun run_child(const std::vector<std::string>& args, const std::vector<std::string>& env, bool quiet) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int out[2];
  // Without a pipe nothing is spawned and the default ChildRun, with ok false, is returned.
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or read below would never see end of file after the child
  // exits.
  close(out[1]);
  // A failed spawn leaves no child to reap.
  if (spawned != 0) {
    close(out[0]);
    return {};
  }
  char buf[4096];
  // The output is drained before wait4, so a child that fills the pipe is never left blocked.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // For example, 1 s user plus 0 s system and 200000 + 300000 µs give 1000 + 500 = 1500 ms.
  run.cpu_ms =
      (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  // On Linux ru_maxrss is in kB, so 2048 gives 2 MB.
  run.peak_mb = usage.ru_maxrss / 1024.0;
  // A child killed by a signal counts as not ok.
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::vector<std::string> environment(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // An entry without '=' makes find return npos, so the whole entry is taken as its name.
    const std::string name = entry.substr(0, entry.find('='));
    if (std::find(drop.begin(), drop.end(), name) == drop.end()) env.push_back(entry);
  }
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

void confine_to(int n) {
  cpu_set_t allowed, chosen;
  CPU_ZERO(&chosen);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  // With allowed CPUs {2, 3, 5, 7} and n = 2 this picks {2, 3}; with fewer than n allowed, it
  // takes them all.
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen), ++taken;
  sched_setaffinity(0, sizeof chosen, &chosen);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // For an even count this takes the upper middle: {1, 2, 3, 4} gives 3.
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace zenko::bench
