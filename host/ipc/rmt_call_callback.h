#pragma once
// The service interface that the remote-call layer calls for every request.
#include <nlohmann/json.hpp>

namespace zenko {

class IRmtCallPipeCallback {
 public:
  virtual ~IRmtCallPipeCallback() = default;
  // Runs function `func` with `data` and fills `reply`; a reply left null
  // goes out as the text "null".
  virtual bool OnCall(int func, const nlohmann::json& data, nlohmann::json& reply) = 0;
};

}  // namespace zenko
