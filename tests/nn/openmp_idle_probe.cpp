// A program that links the runtime and pauses between short parallel loops,
// as a service running a network of many small layers does. It prints the
// CPU time the process used while its main thread slept, as a share of the
// time slept: near 0 when OpenMP's threads sleep when idle, near the number
// of idle threads when they spin.
#include <omp.h>
#include <time.h>

#include <cstdio>

namespace {

double seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main() {
  double used = 0, slept = 0;
  for (int i = 0; i < 100; i++) {
#pragma omp parallel num_threads(2)
    {
      volatile int thread = omp_get_thread_num();
      (void)thread;
    }
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID), wall = seconds(CLOCK_MONOTONIC);
    // Shorter than the runtime's default spin (about 3 ms): a spinning
    // thread spins through all of it.
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
    used += seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    slept += seconds(CLOCK_MONOTONIC) - wall;
  }
  std::printf("%.3f\n", used / slept);
}
