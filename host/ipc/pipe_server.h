#pragma once
// KPipeSvr: serves this process's own pipe. A listener thread accepts
// connections from our own user; each connection gets a thread that reads a
// frame, has its processor context answer it and writes the reply frame,
// request after request.
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "host/ipc/frame_budget.h"
#include "host/ipc/msg_processor.h"
#include "host/ipc/pipe_frame.h"
#include "host/platform/fd_wait.h"
#include "host/platform/local_socket.h"

namespace zenko {

class IPipeSvr {
 public:
  virtual ~IPipeSvr() = default;
  // The processor is not owned and must outlive the server's connections.
  virtual void setProcessor(IMsgProcessor* processor) = 0;
  // Listens on the pipe `name`; clients may connect once this returns true.
  virtual bool start(const std::string& name) = 0;
  // Ends every wait, joins every thread, releases every context and removes
  // the socket file. May run more than once.
  virtual void stop() = 0;
};

class KPipeSvr final : public IPipeSvr {
 public:
  // Sent when the processor gives no reply.
  static constexpr std::string_view kNotProcessed = "this message is not processed";
  // Connections served at once, as many as a pipe has instances. Further
  // clients wait in the socket's listen queue (their connect succeeds, their
  // first reply comes once a connection ends); when that queue is full too,
  // their connect waits as for a busy pipe.
  static constexpr std::size_t kMaxConnections = 255;
  // Payload bytes buffered by all connections together; a frame that would
  // go beyond ends its connection, as a frame above the length limit does.
  static constexpr std::size_t kFrameBudgetBytes = std::size_t{3} * PipeFrame::kMaxLength;
  // Pause before accepting again after the process ran out of descriptors.
  static constexpr int kAcceptBackOffMs = 100;

  KPipeSvr();
  ~KPipeSvr() override;
  KPipeSvr(const KPipeSvr&) = delete;
  KPipeSvr& operator=(const KPipeSvr&) = delete;

  void setProcessor(IMsgProcessor* processor) override { processor_ = processor; }
  bool start(const std::string& name) override;
  void stop() override;

 private:
  struct Connection;

  void listen();
  // Takes one pending connection and starts its thread.
  LocalListener::AcceptTrouble acceptOne();
  void serve(Connection& connection);
  // Releases ended connections (all of them when `all`); gives the number
  // still active.
  std::size_t sweep(bool all);

  IMsgProcessor* processor_ = nullptr;
  LocalListener listener_;
  EventFd stopEvent_;   // ends every wait of the listener and the connections
  EventFd endedEvent_;  // a connection thread has ended: sweep now
  std::thread listenerThread_;
  std::list<std::unique_ptr<Connection>> connections_;  // listener thread only while it runs
  FrameBudget frameBudget_{kFrameBudgetBytes};
};

}  // namespace zenko
