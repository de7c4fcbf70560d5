#pragma once
// WeChatOCRWrap, the holder of the chat application's OCR bridge: loads the
// bridge library, creates the bridge with the component's folder and
// forwards to it; without a usable bridge it answers false or -1.
#include <filesystem>

#include "engine/bridges/plugin_abi.h"
#include "host/platform/dynamic_library.h"

namespace zenko {

class WeChatOCRWrap final : public IWeChatOCRInterface {
 public:
  // Loads the plug-in at `library` and creates its bridge with `rootDir`; a
  // bridge whose status is 0 or less is released at once. The library stays
  // loaded until the process ends.
  WeChatOCRWrap(const std::filesystem::path& library, const char* rootDir);
  // Releases the bridge it holds.
  ~WeChatOCRWrap() override;
  WeChatOCRWrap(const WeChatOCRWrap&) = delete;
  WeChatOCRWrap& operator=(const WeChatOCRWrap&) = delete;

  bool recognize(const char* imagePath, char** resultJson, int timeoutMs) override;  // false without a bridge
  // Releases the bridge and forgets it.
  void release() override;
  int status() override;  // -1 without a bridge

 private:
  IWeChatOCRInterface* bridge_ = nullptr;
};

}  // namespace zenko
