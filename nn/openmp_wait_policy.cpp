// OpenMP's threads must sleep when they have nothing to do: by default they
// spin for milliseconds after every parallel loop, and a network of many
// small layers then burns every core it was given and starves the work of
// other processes on a busy machine. The OpenMP runtime reads its wait policy
// from the environment once, when it is loaded, and the C library resets the
// environment after the earliest hook a program has (its pre-initialisation
// array) has run. So from that hook, before any library has started, a
// program whose environment asks for anything else executes itself again with
// the passive policy, whatever the environment said.
#include <alloca.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

namespace nn {
namespace {

constexpr char kPolicy[] = "OMP_WAIT_POLICY=";
constexpr char kSpinCount[] = "GOMP_SPINCOUNT=";  // would override the policy

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void sleep_when_idle(int, char** argv, char** envp) {
  size_t count = 0;
  bool passive = false, spin = false;
  for (; envp[count]; ++count) {
    if (starts_with(envp[count], kPolicy)) passive = strcasecmp(envp[count] + sizeof kPolicy - 1, "passive") == 0;
    if (starts_with(envp[count], kSpinCount)) spin = true;
  }
  if (passive && !spin) return;
  auto** env = static_cast<char**>(alloca((count + 2) * sizeof(char*)));
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i)
    if (!starts_with(envp[i], kPolicy) && !starts_with(envp[i], kSpinCount)) env[kept++] = envp[i];
  static char policy[] = "OMP_WAIT_POLICY=PASSIVE";
  env[kept++] = policy;
  env[kept] = nullptr;
  execve("/proc/self/exe", argv, env);
  // Only on failure: the program runs on with the runtime's own policy.
}

__attribute__((section(".preinit_array"), used)) void (*const kSleepWhenIdle)(int, char**, char**) = sleep_when_idle;

}  // namespace
}  // namespace nn

// Referenced from the link line so that every program using the runtime keeps this object.
extern "C" const int nn_openmp_wait_policy_anchor = 0;
