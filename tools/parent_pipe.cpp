#include "tools/parent_pipe.h"

#include <chrono>

namespace zenko::tools {

ParentPipe::ParentPipe(Answer answer) : answer_(answer) { server_.setProcessor(&processor_); }

bool ParentPipe::start(const std::string& name) {
  {
    std::lock_guard hold(lock_);
    stopping_ = false;
  }
  return server_.start(name);
}

void ParentPipe::stop() {
  {
    // A silent connection waits inside process(): let it go first, or the
    // server could not join its thread.
    std::lock_guard hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_.stop();
}

std::optional<std::string_view> ParentPipe::Processor::process(std::string_view request) {
  std::unique_lock hold(owner_.lock_);
  owner_.messages_.emplace_back(request);
  owner_.changed_.notify_all();
  if (owner_.answer_ == Answer::Reply) return kReply;
  owner_.changed_.wait(hold, [this] { return owner_.stopping_; });
  return std::nullopt;
}

std::optional<std::string> ParentPipe::waitMessage(std::size_t index, int timeoutMs) {
  std::unique_lock hold(lock_);
  if (!changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return messages_.size() > index; })) {
    return std::nullopt;
  }
  return messages_[index];
}

std::size_t ParentPipe::messageCount() const {
  std::lock_guard hold(lock_);
  return messages_.size();
}

}  // namespace zenko::tools
