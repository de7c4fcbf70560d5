// OpenMP's threads must sleep when they have nothing to do: by default they
// spin for milliseconds after every parallel loop, and a network of many
// small layers then burns every core it was given and starves the work of
// other processes on a busy machine.
//
// The OpenMP runtime reads how long to spin from the environment once, in its
// initialiser, which the dynamic loader orders among the initialisers of
// libraries that do not depend on each other as it likes; and no hook of a
// program runs after the C library has installed the environment and
// before every other library's initialiser. What does not depend on that
// order is symbol binding, done before any initialiser runs: the program
// defines getenv, so the runtime's look-up finds this one, which answers a
// passive policy and a spin count of zero (threads sleep at once; the count
// alone would do, the policy keeps what the runtime reports true) and passes
// every other name to the C library's.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using Getenv = char* (*)(const char*);

Getenv libraryGetenv() {
  // Looked up on first use; two threads looking it up at once find the same.
  static std::atomic<Getenv> found{nullptr};
  Getenv library = found.load(std::memory_order_relaxed);
  if (library == nullptr) {
    library = reinterpret_cast<Getenv>(dlsym(RTLD_NEXT, "getenv"));
    found.store(library, std::memory_order_relaxed);
  }
  return library;
}

char kPassive[] = "PASSIVE";
char kNoSpinning[] = "0";

}  // namespace

extern "C" char* getenv(const char* name) noexcept {
  if (std::strcmp(name, "OMP_WAIT_POLICY") == 0) return kPassive;
  if (std::strcmp(name, "GOMP_SPINCOUNT") == 0) return kNoSpinning;
  return libraryGetenv()(name);
}

// The runtime's link interface names this as undefined, so that every program
// linking the runtime gets this object, and its getenv, even if it calls
// nothing of it.
extern "C" const int zenko_openmp_sleep_when_idle = 0;
