#include "host/ipc/my_pipe_remote_client.h"

namespace zenko {

MyPipeRemoteClient::MyPipeRemoteClient(const std::string& parentName, const std::string& ownName,
                                       IRmtCallPipeCallback* service, int helloTimeoutMs)
    : parentName_(parentName), ownName_(ownName) {
  client_.connect(parentName_);
  server_.start(ownName_, service);
  // Sent only now, so the parent can connect back as soon as it answers.
  // The answer is not interpreted.
  nlohmann::json answer;
  client_.call(nullptr, answer, helloTimeoutMs);
}

MyPipeRemoteClient::~MyPipeRemoteClient() {
  server_.stop();
  client_.close();
}

}  // namespace zenko
