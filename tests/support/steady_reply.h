#pragma once
// Service replies made comparable: the parts that vary from run to run are
// replaced by placeholders.
#include <nlohmann/json.hpp>

#include "host/ipc/reply_code.h"

namespace zenko::test {

// What a service answers when a request throws inside it.
inline const nlohmann::json kErrorReply = {{"code", kReplyFailure}, {"error", {{"msg", "runProcess C++ exception"}}}};

// The reply with a number "infer_time" as "<time>" and an object "memory"
// as "<memory>".
inline nlohmann::json steadyReply(nlohmann::json reply) {
  if (reply.is_object() && reply.contains("infer_time") && reply["infer_time"].is_number()) {
    reply["infer_time"] = "<time>";
  }
  if (reply.is_object() && reply.contains("memory") && reply["memory"].is_object()) reply["memory"] = "<memory>";
  return reply;
}

}  // namespace zenko::test
