#include "host/ipc/my_pipe_remote_client.h"

namespace zenko {

MyPipeRemoteClient::MyPipeRemoteClient(const std::string& parentName, const std::string& ownName,
                                       IRmtCallPipeCallback* service, int helloTimeoutMs)
    : parentName_(parentName), ownName_(ownName) {
  client_.connect(parentName_);
  serving_ = server_.start(ownName_, service);
  // Sent only now, so the parent can connect back as soon as it answers;
  // never when the own pipe is not ours, or the parent would be sent to
  // whoever holds the name. The answer is not interpreted.
  if (!serving_) return;
  nlohmann::json answer;
  client_.call(nullptr, answer, helloTimeoutMs);
}

MyPipeRemoteClient::~MyPipeRemoteClient() {
  server_.stop();
  client_.close();
}

}  // namespace zenko
