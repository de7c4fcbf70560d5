// OpenMP's threads must sleep when they have nothing to do: by default they
// spin for milliseconds after every parallel loop, and a network of many
// small layers then burns every core it was given and starves the work of
// other processes on a busy machine. The OpenMP runtime reads its wait policy
// from the environment once, from its own initialiser, so the policy has to
// be in the environment before that runs. This library's initialiser runs
// earlier: it needs nothing but the C library, and the runtime's programs
// list it after the OpenMP runtime among the libraries they need, and the
// dynamic loader initialises libraries that do not depend on each other in
// the reverse of that order. Whatever the environment said, the policy is
// passive (a spin count would override it).
#include <cstdlib>

namespace {

__attribute__((constructor)) void sleep_when_idle() {
  setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
  unsetenv("GOMP_SPINCOUNT");
}

}  // namespace
