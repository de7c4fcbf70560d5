#include "host/ipc/pipe_server.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <system_error>

#include "host/ipc/pipe_frame.h"

namespace zenko {

struct KPipeSvr::Connection {
  UniqueFd fd;
  IMsgProcessor* context = nullptr;
  std::thread thread;
  std::atomic<bool> active{true};
};

KPipeSvr::KPipeSvr() = default;

KPipeSvr::~KPipeSvr() { stop(); }

bool KPipeSvr::start(const std::string& name) {
  if (listenerThread_.joinable()) return false;
  FolderResult path = pipeSocketPath(name);
  std::string error = path.error;
  if (!path || !stopEvent_.create() || !endedEvent_.create() || !listener_.open(path.path, &error)) {
    std::fprintf(stderr, "pipe server %s: %s\n", name.c_str(), error.empty() ? "no event descriptor" : error.c_str());
    return false;
  }
  listenerThread_ = std::thread(&KPipeSvr::listen, this);
  return true;
}

void KPipeSvr::listen() {
  const std::array<int, 1> stop{stopEvent_.fd()};
  const std::array<int, 2> stopOrEnded{stopEvent_.fd(), endedEvent_.fd()};
  bool backOff = false;
  for (;;) {
    endedEvent_.reset();
    const bool full = sweep(false) >= kMaxConnections;
    if (full || backOff) {
      // Leave the queue alone until a connection ends or the pause is over.
      const WaitResult woke = waitForFd(endedEvent_.fd(), POLLIN, stop, full ? -1 : kAcceptBackOffMs);
      if (woke == WaitResult::Cancelled || woke == WaitResult::Failed) break;
      backOff = false;
      continue;
    }
    const WaitResult woke = waitForFd(listener_.fd(), POLLIN, stopOrEnded, -1);
    if (woke == WaitResult::Failed) break;
    if (woke == WaitResult::Cancelled) {
      if (waitForFd(stopEvent_.fd(), POLLIN, {}, 0) == WaitResult::Ready) break;
      continue;
    }
    const LocalListener::AcceptTrouble trouble = acceptOne();
    if (trouble == LocalListener::AcceptTrouble::Broken) break;
    // Out of descriptors or threads: the client waits in the queue meanwhile.
    backOff = trouble == LocalListener::AcceptTrouble::Exhausted;
  }
}

LocalListener::AcceptTrouble KPipeSvr::acceptOne() {
  LocalListener::AcceptTrouble trouble = LocalListener::AcceptTrouble::None;
  UniqueFd fd = listener_.accept(&trouble);
  if (!fd) return trouble;
  auto connection = std::make_unique<Connection>();
  connection->fd = std::move(fd);
  connection->context = processor_ ? processor_->createContext() : nullptr;
  Connection& added = *connections_.emplace_back(std::move(connection));
  try {
    added.thread = std::thread(&KPipeSvr::serve, this, std::ref(added));
  } catch (const std::system_error&) {
    added.fd.reset();
    added.active = false;
    return LocalListener::AcceptTrouble::Exhausted;
  }
  return trouble;
}

void KPipeSvr::serve(Connection& connection) {
  const std::array<int, 1> stop{stopEvent_.fd()};
  const FrameWait wait{stop, -1};
  std::string request;
  FrameCharge charge(&frameBudget_);
  while (readFrame(connection.fd.get(), wait, request, &charge)) {
    std::optional<std::string_view> reply;
    if (connection.context) reply = connection.context->process(request);
    std::string().swap(request);
    charge.release();
    if (!writeFrame(connection.fd.get(), wait, reply.value_or(kNotProcessed))) break;
  }
  // The peer sees the end at once, not at the next sweep.
  connection.fd.reset();
  if (connection.context) connection.context->onConnectionEnd();
  connection.active = false;
  endedEvent_.signal();
}

std::size_t KPipeSvr::sweep(bool all) {
  std::size_t active = 0;
  for (auto it = connections_.begin(); it != connections_.end();) {
    Connection& connection = **it;
    if (!all && connection.active) {
      ++active;
      ++it;
      continue;
    }
    if (connection.thread.joinable()) connection.thread.join();
    if (processor_ && connection.context) processor_->releaseContext(connection.context);
    it = connections_.erase(it);
  }
  return active;
}

void KPipeSvr::stop() {
  if (!listenerThread_.joinable()) return;
  stopEvent_.signal();
  listenerThread_.join();
  sweep(true);
  listener_.close();
  stopEvent_.reset();
  endedEvent_.reset();
}

}  // namespace zenko
