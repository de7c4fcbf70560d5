#pragma once
// MyPipeRemoteClient: the process's pipe pair. It connects to the parent's
// pipe, serves its own pipe with the mode's service, and sends the parent
// the one start-up message {"func": 0, "data": null}.
#include <string>

#include "host/ipc/rmt_call_pipes.h"

namespace zenko {

class MyPipeRemoteClient {
 public:
  // How long the parent's answer to the start-up message is awaited; the
  // process then goes on, so it can always be stopped.
  static constexpr int kHelloTimeoutMs = 5000;

  // Does all the set-up. A parent pipe that cannot be opened gets no
  // start-up message; the own pipe is served all the same. When the own
  // pipe cannot be served, no start-up message is sent either.
  MyPipeRemoteClient(const std::string& parentName, const std::string& ownName, IRmtCallPipeCallback* service,
                     int helloTimeoutMs = kHelloTimeoutMs);
  // Stops the own pipe (no request is processed afterwards), then closes
  // the parent connection.
  ~MyPipeRemoteClient();
  MyPipeRemoteClient(const MyPipeRemoteClient&) = delete;
  MyPipeRemoteClient& operator=(const MyPipeRemoteClient&) = delete;

  // False when the own pipe could not be served: nothing can then reach the
  // service, not even a stop request.
  bool serving() const { return serving_; }

 private:
  RmtCallCltPipe client_;
  RmtCallSvrPipe server_;
  std::string parentName_;
  std::string ownName_;
  bool serving_ = false;
};

}  // namespace zenko
