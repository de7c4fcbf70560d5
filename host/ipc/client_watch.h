#pragma once
// ClientWatch: the main thread's wait while the process serves its pipe.
#include "host/ipc/service_base.h"

namespace zenko {

inline constexpr int kClientWatchStepMs = 100;

// Returns once the service was told to stop, or once at least one client has
// registered and none of the registered clients is alive any more (see
// client_lock.h). Before the first registration it waits without end.
// Checks every kClientWatchStepMs, each distinct client id once a round; a
// client found gone is not checked again unless it registers anew.
void ClientWatch(const ServiceBase& service);

}  // namespace zenko
