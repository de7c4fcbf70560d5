#pragma once
// What the pipe server hands each request payload to.
#include <optional>
#include <string_view>

namespace zenko {

class IMsgProcessor {
 public:
  virtual ~IMsgProcessor() = default;

  // The reply to one request payload (which may hold NUL bytes), or none.
  // The reply stays valid until this context processes its next request.
  virtual std::optional<std::string_view> process(std::string_view request) = 0;

  // Called on the context when its connection thread ends.
  virtual void onConnectionEnd() = 0;

  // The context that serves one new connection, and its release when the
  // server drops that connection.
  virtual IMsgProcessor* createContext() = 0;
  virtual void releaseContext(IMsgProcessor* context) = 0;
};

}  // namespace zenko
