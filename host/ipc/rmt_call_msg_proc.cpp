#include "host/ipc/rmt_call_msg_proc.h"

#include "host/ipc/json_nesting.h"
#include "host/ipc/json_number.h"

namespace zenko {

using nlohmann::json;

std::string toWireText(const json& message) { return message.dump(4, ' ', true, json::error_handler_t::replace); }

std::optional<std::string_view> RmtCallPipeMsgProc::process(std::string_view request) {
  if (callback_ == nullptr) return std::nullopt;
  // JSON text holds no raw NUL; the parser would take one for the end of
  // the input and accept what came before it. Deep nesting is refused before
  // the parser builds (and the document later frees) every level.
  const bool refused = request.find('\0') != std::string_view::npos || !jsonNestingWithin(request);
  json parsed =
      refused ? json(json::value_t::discarded) : json::parse(request.begin(), request.end(), nullptr, false, false);
  int func = -1;
  json data;
  if (parsed.is_object()) {
    if (auto it = parsed.find("func"); it != parsed.end()) func = jsonToInt32(*it).value_or(-1);
    if (auto it = parsed.find("data"); it != parsed.end()) data = std::move(*it);
  }
  json reply;
  callback_->OnCall(func, data, reply);
  reply_ = toWireText(reply);
  return reply_;
}

}  // namespace zenko
