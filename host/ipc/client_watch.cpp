#include "host/ipc/client_watch.h"

#include <chrono>
#include <thread>
#include <unordered_set>

#include "host/ipc/client_lock.h"

namespace zenko {

namespace {

// What the watch knows between rounds: the clients it found gone, which are
// not checked again unless they register anew. A parent that sends
// thousands of made-up ids would otherwise keep a core busy.
class GoneClients {
 public:
  // True while one of `pids` (in order of registration) is alive; the
  // newest registration first, the client most likely to be alive.
  bool anyAlive(const std::vector<std::uint32_t>& pids) {
    // Registrations after the last round's may bring back an id found gone.
    for (std::size_t i = seen_; i < pids.size(); ++i) gone_.erase(pids[i]);
    seen_ = pids.size();
    std::unordered_set<std::uint32_t> checked;
    for (auto pid = pids.rbegin(); pid != pids.rend(); ++pid) {
      if (gone_.contains(*pid) || !checked.insert(*pid).second) continue;
      if (clientAlive(*pid)) return true;
      gone_.insert(*pid);
    }
    return false;
  }

 private:
  std::unordered_set<std::uint32_t> gone_;
  std::size_t seen_ = 0;
};

}  // namespace

void ClientWatch(const ServiceBase& service) {
  GoneClients gone;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kClientWatchStepMs));
    if (service.stopRequested()) return;
    const std::vector<std::uint32_t> pids = service.clientPids();
    if (!pids.empty() && !gone.anyAlive(pids)) return;
  }
}

}  // namespace zenko
