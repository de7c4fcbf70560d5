#include "host/platform/crash_handler.h"

#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

namespace zenko {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void writeText(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

// Only async-signal-safe calls: the heap or stdio may be what broke.
void onCrash(int sig) {
  writeText("zenkoserv: fatal signal ");
  writeText(sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
  writeText(", backtrace:\n");
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  // SA_RESETHAND restored the default action: die of the same signal once
  // the handler returns, so the parent sees the real cause.
  raise(sig);
}

}  // namespace

void installCrashHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    // backtrace() loads libgcc on first use, which is not safe inside the
    // handler: do it now.
    void* warm[1];
    backtrace(warm, 1);
    // Its own stack, so a stack overflow can still be reported.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = onCrash;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  });
}

}  // namespace zenko
