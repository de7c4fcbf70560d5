#include "host/ipc/pipe_api.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "host/ipc/pipe_client.h"
#include "host/util/clock.h"

namespace zenko {

namespace {

IPipeSvr* createServer() { return new KPipeSvr(); }
void destroyServer(IPipeSvr* server) { delete server; }

// Handles start at the tick count so that handles of different runs rarely
// meet; they only have to be distinct within the process.
class ClientTable {
 public:
  int add(std::unique_ptr<KPipeClt> client) {
    std::lock_guard lock(mutex_);
    int handle;
    do {
      handle = static_cast<int>(static_cast<unsigned>(last_.fetch_add(1)) + 1u);
    } while (handle == 0 || clients_.count(handle) != 0);
    clients_[handle] = std::move(client);
    return handle;
  }

  std::unique_ptr<KPipeClt> remove(int handle) {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(handle);
    if (it == clients_.end()) return nullptr;
    std::unique_ptr<KPipeClt> client = std::move(it->second);
    clients_.erase(it);
    return client;
  }

  KPipeClt* find(int handle) {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(handle);
    return it == clients_.end() ? nullptr : it->second.get();
  }

 private:
  std::mutex mutex_;
  std::map<int, std::unique_ptr<KPipeClt>> clients_;
  std::atomic<unsigned> last_{static_cast<unsigned>(static_cast<long long>(nowMs()))};
};

ClientTable& clientTable() {
  static ClientTable table;
  return table;
}

int connectClient(const std::string& name) {
  auto client = std::make_unique<KPipeClt>();
  if (!client->connect(name)) return 0;
  return clientTable().add(std::move(client));
}

void closeClient(int handle) { clientTable().remove(handle); }

std::optional<std::string_view> callClient(int handle, std::string_view request, int timeoutMs) {
  KPipeClt* client = clientTable().find(handle);
  if (client == nullptr) return std::nullopt;
  return client->call(request, timeoutMs);
}

}  // namespace

const PipeServerApi& pipeServerApi() {
  static const PipeServerApi api{createServer, destroyServer};
  return api;
}

const PipeClientApi& pipeClientApi() {
  static const PipeClientApi api{connectClient, closeClient, callClient};
  return api;
}

}  // namespace zenko
