#include "host/ipc/rmt_call_pipes.h"

namespace zenko {

using nlohmann::json;

bool RmtCallCltPipe::connect(const std::string& parentName) {
  close();
  const PipeClientApi& api = pipeClientApi();
  handle_ = api.connect(parentName);
  if (handle_ == 0) return false;
  api_ = &api;
  return true;
}

void RmtCallCltPipe::close() {
  if (api_ != nullptr) api_->close(handle_);
  api_ = nullptr;
  handle_ = 0;
}

bool RmtCallCltPipe::call(const json& data, json& reply, int timeoutMs) {
  if (api_ == nullptr || handle_ == 0) return false;
  const json request = {{"func", 0}, {"data", data}};
  if (std::optional<std::string_view> answer = api_->call(handle_, toWireText(request), timeoutMs)) {
    reply = json::parse(answer->begin(), answer->end(), nullptr, false, false);
    if (reply.is_discarded()) reply = nullptr;
  }
  return true;
}

bool RmtCallSvrPipe::start(const std::string& ownName, IRmtCallPipeCallback* callback) {
  stop();
  api_ = &pipeServerApi();
  server_ = api_->create();
  if (server_ == nullptr) return false;
  processor_ = std::make_unique<RmtCallPipeMsgProc>(callback);
  server_->setProcessor(processor_.get());
  return server_->start(ownName);
}

void RmtCallSvrPipe::stop() {
  // The server goes first: its connections use the processor.
  if (api_ != nullptr) api_->destroy(server_);
  server_ = nullptr;
  api_ = nullptr;
  processor_.reset();
}

}  // namespace zenko
