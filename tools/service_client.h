#pragma once
// The parent application's calls to the service's own pipe: one request
// frame, one reply frame, on one connection.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/ipc/pipe_client.h"

namespace zenko::tools {

class ServiceClient {
 public:
  static constexpr int kCallTimeoutMs = 30000;

  // Connects to the pipe `name`, waiting up to `waitMs` for a service that
  // is still starting to create it.
  bool connect(const std::string& name, int waitMs);
  void close() { pipe_.close(); }

  // The reply text to the request text; none when the connection failed.
  std::optional<std::string> call(std::string_view request, int timeoutMs = kCallTimeoutMs);

  // Sends {"func": func, "data": data}; the reply parsed (the reply "null"
  // gives a JSON null). None when the call failed or the reply is not JSON.
  std::optional<nlohmann::json> request(int func, const nlohmann::json& data = nullptr, int timeoutMs = kCallTimeoutMs);

 private:
  KPipeClt pipe_;
};

}  // namespace zenko::tools
