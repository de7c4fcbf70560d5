#include "tools/service_client.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/ipc/rmt_call_msg_proc.h"
#include "host/platform/local_socket.h"

namespace zenko::tools {

bool ServiceClient::connect(const std::string& name, int waitMs) {
  const FolderResult socket = pipeSocketPath(name);
  if (!socket) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // Until the socket exists there is nothing to connect to; asking only then
  // keeps the pipe client from reporting every early try.
  std::error_code error;
  while (!std::filesystem::exists(socket.path, error)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pipe_.connect(name);
}

std::optional<std::string> ServiceClient::call(std::string_view request, int timeoutMs) {
  std::optional<std::string_view> reply = pipe_.call(request, timeoutMs);
  if (!reply) return std::nullopt;
  return std::string(*reply);
}

std::optional<nlohmann::json> ServiceClient::request(int func, const nlohmann::json& data, int timeoutMs) {
  const std::optional<std::string> reply = call(toWireText({{"func", func}, {"data", data}}), timeoutMs);
  if (!reply) return std::nullopt;
  nlohmann::json parsed = nlohmann::json::parse(*reply, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace zenko::tools
