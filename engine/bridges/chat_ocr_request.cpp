#include "engine/bridges/chat_ocr_request.h"

#include "engine/bridges/base64_text_fields.h"
#include "engine/bridges/wechat_ocr_wrap.h"
#include "host/ipc/json_nesting.h"
#include "host/platform/regular_file.h"

namespace zenko {

int recognizeImage(IWeChatOCRInterface& bridge, const std::string& imagePath, nlohmann::json& reply) {
  char* text = nullptr;
  const bool succeeded = bridge.recognize(imagePath.c_str(), &text, kChatOcrTimeoutMs);
  // Walking and writing a document recurse once per level: one nested
  // deeper than a request may be is refused before it is built.
  if (succeeded && text != nullptr && !jsonNestingWithin(text)) {
    reply["result"] = false;
    return -1;
  }
  reply["result"] = succeeded && text != nullptr;
  if (text != nullptr) {
    if (succeeded) {
      nlohmann::json result = nlohmann::json::parse(text);
      decodeBase64TextFields(result);
      reply["json"] = std::move(result);
    } else {
      reply["jsonstr"] = text;
    }
  }
  return succeeded ? 100 : -1;
}

ChatOcrBridgeRequests::State::State(std::filesystem::path path) : library(std::move(path)) {}

ChatOcrBridgeRequests::State::~State() = default;

ChatOcrBridgeRequests::ChatOcrBridgeRequests(std::filesystem::path library)
    : state_(std::make_shared<State>(std::move(library))) {}

int ChatOcrBridgeRequests::operator()(const std::string& rootDir, const std::string& imagePath, nlohmann::json& reply) {
  // The component opens the image itself: a FIFO or device there would hold
  // the request for good.
  if (holdsNonRegularFile(imagePath)) {
    reply["result"] = false;
    return -1;
  }
  if (!state_->bridge) state_->bridge = std::make_unique<WeChatOCRWrap>(state_->library, rootDir.c_str());
  return recognizeImage(*state_->bridge, imagePath, reply);
}

}  // namespace zenko
