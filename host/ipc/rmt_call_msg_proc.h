#pragma once
// RmtCallPipeMsgProc: turns a request frame {"func": int, "data": value}
// into a call of the service and the service's reply into the reply text.
#include <string>

#include "host/ipc/msg_processor.h"
#include "host/ipc/rmt_call_callback.h"

namespace zenko {

// The text form of every message on the pipes: indent 4, keys sorted, every
// character outside ASCII escaped; bytes that are not valid UTF-8 are
// replaced (U+FFFD) rather than failing the reply.
std::string toWireText(const nlohmann::json& message);

class RmtCallPipeMsgProc final : public IMsgProcessor {
 public:
  // The callback is not owned.
  explicit RmtCallPipeMsgProc(IRmtCallPipeCallback* callback) : callback_(callback) {}

  // A request that is not one JSON object with a numeric "func", or that
  // nests deeper than kMaxJsonNesting, runs as function -1; "data" is null
  // when absent. None without a callback.
  std::optional<std::string_view> process(std::string_view request) override;
  void onConnectionEnd() override {}
  // Each connection gets its own context, so reply texts are never shared.
  IMsgProcessor* createContext() override { return new RmtCallPipeMsgProc(callback_); }
  void releaseContext(IMsgProcessor* context) override {
    if (context != this) delete context;
  }

 private:
  IRmtCallPipeCallback* callback_;
  std::string reply_;
};

}  // namespace zenko
