#pragma once

namespace zenko {

// Makes a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) write the signal
// and a backtrace to standard error before the process dies as it would have
// without the handler. Nothing is loaded, recorded or sent anywhere. Safe to
// call more than once.
void installCrashHandler();

}  // namespace zenko
