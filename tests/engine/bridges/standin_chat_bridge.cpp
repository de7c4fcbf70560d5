// A stand-in for the chat application's OCR bridge, for tests only. It logs
// every call to "ocrbridge.log" in the root folder it is created with, takes
// its status from "ocrbridge.status" there (1 when absent), and answers a
// recognition from the sidecar "<image>.ocr.json": its first line "true" or
// "false" is the outcome, the rest (after that line's end) the result text;
// a sidecar of one line gives no text, no sidecar a failure.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/bridges/plugin_abi.h"

namespace {

std::string currentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "?";
}

class StandInChatBridge final : public zenko::IWeChatOCRInterface {
 public:
  explicit StandInChatBridge(std::string root) : root_(std::move(root)) { log("create " + root_); }

  bool recognize(const char* imagePath, char** resultJson, int timeoutMs) override {
    log("recognize " + std::string(imagePath) + " timeout " + std::to_string(timeoutMs) + " cwd " + currentFolder());
    std::ifstream sidecar(std::string(imagePath) + ".ocr.json", std::ios::binary);
    std::string outcome;
    if (!std::getline(sidecar, outcome)) return false;
    if (!sidecar.eof()) {
      std::ostringstream rest;
      rest << sidecar.rdbuf();
      text_ = rest.str();
      *resultJson = text_.data();
    }
    return outcome == "true";
  }

  void release() override {
    log("release");
    delete this;
  }

  int status() override {
    log("status");
    int value = 1;
    std::ifstream(root_ + "/ocrbridge.status") >> value;
    return value;
  }

 private:
  void log(const std::string& line) const { std::ofstream(root_ + "/ocrbridge.log", std::ios::app) << line << '\n'; }

  std::string root_;
  std::string text_;  // the last result text, alive until the next call
};

}  // namespace

extern "C" {

#ifndef STANDIN_WITHOUT_VERSION
#ifndef STANDIN_VERSION_SKEW
#define STANDIN_VERSION_SKEW 0
#endif
__attribute__((visibility("default"))) int zenko_plugin_abi_version() {
  return zenko::kPluginAbiVersion + STANDIN_VERSION_SKEW;
}
#endif

#ifndef STANDIN_WITHOUT_ENTRY
__attribute__((visibility("default"))) zenko::IWeChatOCRInterface* CreateWeChatOCR(const char* rootDir) {
  try {
    return new StandInChatBridge(rootDir);
  } catch (...) {
    return nullptr;
  }
}
#endif

}  // extern "C"
