#pragma once
// The two halves of the process's pipe pair: the call to the parent's pipe
// and the server of the process's own pipe.
#include <memory>
#include <string>

#include "host/ipc/pipe_api.h"
#include "host/ipc/rmt_call_msg_proc.h"

namespace zenko {

// Client half: one connection to the parent's pipe.
class RmtCallCltPipe {
 public:
  RmtCallCltPipe() = default;
  ~RmtCallCltPipe() { close(); }
  RmtCallCltPipe(const RmtCallCltPipe&) = delete;
  RmtCallCltPipe& operator=(const RmtCallCltPipe&) = delete;

  // False when the parent's pipe cannot be opened; the half then has none.
  bool connect(const std::string& parentName);
  void close();

  // Sends {"func": 0, "data": data}; when the parent answers within
  // `timeoutMs`, `reply` receives its answer (null when that is not JSON).
  // False when the half has no connection.
  bool call(const nlohmann::json& data, nlohmann::json& reply, int timeoutMs);

 private:
  const PipeClientApi* api_ = nullptr;
  int handle_ = 0;
};

// Server half: the own pipe, answered through an RmtCallPipeMsgProc.
class RmtCallSvrPipe {
 public:
  RmtCallSvrPipe() = default;
  ~RmtCallSvrPipe() { stop(); }
  RmtCallSvrPipe(const RmtCallSvrPipe&) = delete;
  RmtCallSvrPipe& operator=(const RmtCallSvrPipe&) = delete;

  // The callback is not owned and must outlive this half.
  bool start(const std::string& ownName, IRmtCallPipeCallback* callback);
  // Ends every connection; no request is processed afterwards.
  void stop();

 private:
  const PipeServerApi* api_ = nullptr;
  IPipeSvr* server_ = nullptr;
  std::unique_ptr<RmtCallPipeMsgProc> processor_;
};

}  // namespace zenko
