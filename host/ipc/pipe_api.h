#pragma once
// The two function tables through which the remote-call layer reaches the
// pipe transport, and the process-wide table of client handles.
#include <optional>
#include <string>
#include <string_view>

#include "host/ipc/pipe_server.h"

namespace zenko {

struct PipeServerApi {
  IPipeSvr* (*create)();
  void (*destroy)(IPipeSvr* server);  // stops the server first; null does nothing
};

// Client handles are never 0; 0 is the failure of connect.
struct PipeClientApi {
  int (*connect)(const std::string& name);
  void (*close)(int handle);  // an unknown handle does nothing
  // An unknown handle gives none; see IPipeClt::call.
  std::optional<std::string_view> (*call)(int handle, std::string_view request, int timeoutMs);
};

const PipeServerApi& pipeServerApi();
const PipeClientApi& pipeClientApi();

}  // namespace zenko
