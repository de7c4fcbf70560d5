#pragma once
// Chat-OCR recognition as the engine service answers it (function 19).
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/bridges/plugin_abi.h"

namespace zenko {

inline constexpr int kChatOcrTimeoutMs = 30000;

// Recognises `imagePath` with `bridge` and writes "result" (true when it
// succeeded with a text) and then, with a text, "json" (the text parsed, its
// base64 fields decoded) on success or "jsonstr" (the text as it came) on
// failure. 100 when recognition succeeded, with or without a text, else -1.
// A success text nested deeper than kMaxJsonNesting (json_nesting.h) is
// refused: "result" false, -1. Throws for a success text that is not JSON
// or whose fields do not decode, "result" then already written.
int recognizeImage(IWeChatOCRInterface& bridge, const std::string& imagePath, nlohmann::json& reply);

class WeChatOCRWrap;

// Function 19 of one service: the bridge is made from the plug-in at
// `library` by the first call, with that call's root folder, and kept for
// every later call, even when it came out unusable. Copies share the bridge.
// An image path where something other than a regular file sits is refused
// ("result" false, -1) before the bridge is asked.
class ChatOcrBridgeRequests {
 public:
  explicit ChatOcrBridgeRequests(std::filesystem::path library);
  int operator()(const std::string& rootDir, const std::string& imagePath, nlohmann::json& reply);

 private:
  struct State {
    explicit State(std::filesystem::path path);
    ~State();
    std::filesystem::path library;
    std::unique_ptr<WeChatOCRWrap> bridge;
  };
  std::shared_ptr<State> state_;
};

}  // namespace zenko
