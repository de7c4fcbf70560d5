#include "host/ipc/service_base.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "host/ipc/json_number.h"

namespace zenko {

using nlohmann::json;

bool ServiceBase::OnCall(int func, const json& data, json& reply) {
  std::printf("ServCallback %d\n", static_cast<int>(gettid()));
  try {
    if (func == kStopFunction) {
      stopRequested_ = true;
      reply["code"] = kReplySuccess;
      reply["content"] = nullptr;
    } else {
      dispatch(func, data, reply);
    }
  } catch (...) {
    // Whatever the dispatch already wrote (such as "version") stays.
    if (!reply.is_object()) reply = json::object();
    reply["code"] = kReplyFailure;
    reply["error"] = {{"msg", kExceptionMessage}};
  }
  return true;
}

std::vector<std::uint32_t> ServiceBase::clientPids() const {
  std::lock_guard hold(lock_);
  return clientPids_;
}

void ServiceBase::addClientPid(const json& data) {
  const std::optional<std::uint32_t> pid = jsonToUint32(data.at("pid"));
  if (!pid) throw std::invalid_argument("\"pid\" is not a process id");
  std::lock_guard hold(lock_);
  clientPids_.push_back(*pid);
}

void ServiceBase::registerClient(const json& data, json& reply) {
  addClientPid(data);
  reply["version"] = kRegisterVersion;
  std::lock_guard hold(lock_);
  if (cachedProbe_.is_null()) {
    json content;
    const int code = probe(content);
    reply["code"] = code;
    reply["content"] = content;
    if (!content.is_null()) {
      cachedProbe_ = std::move(content);
      cachedCode_ = code;
    }
  } else {
    reply["code"] = cachedCode_;
    reply["content"] = cachedProbe_;
  }
}

}  // namespace zenko
