#pragma once
// The parent application's own pipe, as the service sees it: the service
// connects to it at start and sends its one start-up message (the hello).
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/ipc/pipe_server.h"

namespace zenko::tools {

class ParentPipe {
 public:
  // How the parent treats the messages it receives.
  enum class Answer {
    Reply,  // answers each one with kReply
    Never,  // keeps the connection and never answers, until stop()
  };
  static constexpr std::string_view kReply = "{\n    \"code\": 100\n}";

  explicit ParentPipe(Answer answer = Answer::Reply);
  ~ParentPipe() { stop(); }
  ParentPipe(const ParentPipe&) = delete;
  ParentPipe& operator=(const ParentPipe&) = delete;

  // Serves the pipe `name`; false when it cannot be had.
  bool start(const std::string& name);
  void stop();

  // The message number `index` (0: the first) once it has arrived, waiting
  // up to `timeoutMs`; none when it did not come in time.
  std::optional<std::string> waitMessage(std::size_t index, int timeoutMs);
  std::size_t messageCount() const;

 private:
  class Processor final : public IMsgProcessor {
   public:
    explicit Processor(ParentPipe& owner) : owner_(owner) {}
    std::optional<std::string_view> process(std::string_view request) override;
    void onConnectionEnd() override {}
    IMsgProcessor* createContext() override { return this; }
    void releaseContext(IMsgProcessor*) override {}

   private:
    ParentPipe& owner_;
  };

  Answer answer_;
  Processor processor_{*this};
  KPipeSvr server_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  bool stopping_ = false;
};

}  // namespace zenko::tools
