#include "host/ipc/client_watch.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/ipc/client_lock.h"

namespace zenko {

namespace {

// Newest registration first: the client most likely to be alive.
bool anyClientAlive(std::vector<std::uint32_t> pids) {
  std::reverse(pids.begin(), pids.end());
  std::vector<std::uint32_t> checked;
  for (std::uint32_t pid : pids) {
    if (std::find(checked.begin(), checked.end(), pid) != checked.end()) continue;
    if (clientAlive(pid)) return true;
    checked.push_back(pid);
  }
  return false;
}

}  // namespace

void ClientWatch(const ServiceBase& service) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kClientWatchStepMs));
    if (service.stopRequested()) return;
    const std::vector<std::uint32_t> pids = service.clientPids();
    if (!pids.empty() && !anyClientAlive(pids)) return;
  }
}

}  // namespace zenko
