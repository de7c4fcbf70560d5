// A stand-in for the PyTorch bridge, for tests only. It logs every call
// (standin_torch_log.h) and takes its status from the environment. Its
// model "file" is a JSON object: "load" and "ready" (booleans) are the
// answers of load and isReady, "score" and "compare" (numbers) the values
// of successful runs; a missing value is a failure.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/bridges/plugin_abi.h"
#include "tests/engine/bridges/standin_torch_log.h"

namespace {

using zenko::test::standInTorchLog;

bool answer(const nlohmann::json& model, const char* key) {
  return model.contains(key) && model[key].is_boolean() && model[key].get<bool>();
}

bool value(const nlohmann::json& model, const char* key, float* result) {
  if (!model.contains(key) || !model[key].is_number()) return false;
  *result = model[key].get<float>();
  return true;
}

class StandInTorchModel final : public zenko::TorchModelInterface {
 public:
  void release() override {
    standInTorchLog("release model");
    delete this;
  }
  bool isReady() override {
    standInTorchLog("ready");
    return answer(model_, "ready");
  }
  bool load(const char16_t* modelPath, int device, const char* task, const char* scene) override {
    const std::filesystem::path path(std::u16string{modelPath});
    standInTorchLog("load " + path.string() + " " + std::to_string(device) + " " + task + " " + scene);
    std::ifstream file(path);
    model_ = nlohmann::json::parse(file, nullptr, false);
    return answer(model_, "load");
  }
  bool score(const char* imagePath, float* result) override {
    standInTorchLog(std::string("score ") + imagePath);
    return value(model_, "score", result);
  }
  bool compare(const char* imagePath, const char* refPath, float* result) override {
    standInTorchLog(std::string("compare ") + imagePath + " " + refPath);
    return value(model_, "compare", result);
  }

 private:
  nlohmann::json model_;
};

class StandInTorchBridge final : public zenko::IQuoTorchInterface {
 public:
  int status() override {
    standInTorchLog("status");
    const char* status = getenv(zenko::test::kStandInTorchStatusVariable);
    return status != nullptr ? std::atoi(status) : 1;
  }
  int release() override {
    standInTorchLog("release");
    delete this;
    return 0;
  }
  zenko::TorchModelInterface* createModel() override {
    standInTorchLog("create model");
    return new (std::nothrow) StandInTorchModel();
  }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int zenko_plugin_abi_version() { return zenko::kPluginAbiVersion; }

__attribute__((visibility("default"))) zenko::IQuoTorchInterface* CreateQuoTorch() {
  const bool runtimeGlobal = dlsym(RTLD_DEFAULT, zenko::test::kStandInTorchRuntimeSymbol) != nullptr;
  standInTorchLog(runtimeGlobal ? "create, runtime global" : "create, runtime not global");
  return new (std::nothrow) StandInTorchBridge();
}

}  // extern "C"
