#include "host/ipc/pipe_client.h"

#include <cstdio>

#include "host/ipc/pipe_frame.h"
#include "host/platform/local_socket.h"
#include "host/platform/names.h"

namespace zenko {

bool KPipeClt::connect(const std::string& name) {
  if (fd_) return true;
  FolderResult path = pipeSocketPath(name);
  std::string error = path.error;
  if (path) fd_ = connectLocal(path.path, names::kPipeBusyWaitMs, &error);
  if (!fd_) std::fprintf(stderr, "pipe client %s: %s\n", name.c_str(), error.c_str());
  return static_cast<bool>(fd_);
}

std::optional<std::string_view> KPipeClt::call(std::string_view request, int timeoutMs) {
  if (!fd_ || request.empty() || request.size() > PipeFrame::kMaxLength) return std::nullopt;
  const FrameWait wait{{}, timeoutMs};
  if (!writeFrame(fd_.get(), wait, request) || !readFrame(fd_.get(), wait, reply_)) {
    close();
    return std::nullopt;
  }
  return reply_;
}

}  // namespace zenko
