#include "engine/bridges/wechat_ocr_wrap.h"

#include <utility>

#include "engine/bridges/plugin_library.h"

namespace zenko {

WeChatOCRWrap::WeChatOCRWrap(const std::filesystem::path& library, const char* rootDir) {
  DynamicLibrary plugin = openPlugin(library);
  const auto create = plugin.function<CreateWeChatOCRFunction>(kChatOcrBridgeFactory);
  if (create == nullptr) return;
  // The bridge's code must outlive any object or thread it made.
  plugin.keepLoaded();
  bridge_ = create(rootDir != nullptr ? rootDir : "");
  if (bridge_ != nullptr && bridge_->status() <= 0) release();
}

WeChatOCRWrap::~WeChatOCRWrap() { release(); }

bool WeChatOCRWrap::recognize(const char* imagePath, char** resultJson, int timeoutMs) {
  return bridge_ != nullptr && bridge_->recognize(imagePath, resultJson, timeoutMs);
}

void WeChatOCRWrap::release() {
  if (bridge_ != nullptr) std::exchange(bridge_, nullptr)->release();
}

int WeChatOCRWrap::status() { return bridge_ != nullptr ? bridge_->status() : -1; }

}  // namespace zenko
