/*
 * Fakes for the engine's injected components. components() returns lambdas that capture this, so a
 * FakeComponents must outlive what it returns and must stay at one address. Each lambda bumps its
 * entry in calls before answering. The two upscalers also record their arguments and delegate to
 * the replaceable upscale. The torch bridge and every model it creates share one log, so a test
 * reads creation, loading, release and bridge destruction in order.
 */
#pragma once
// Engine components for tests: every component counts its calls and
// succeeds with a value of its own, so a test sees which one answered.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_components.h"
#include "host/util/text_encoding.h"
#include "tests/support/temp_dir.h"

namespace zenko::test {

inline constexpr double kBrisqueValue = 16.25;
inline constexpr double kNiqeValue = 17.25;
// For example, code 32 gives 32.5.
inline constexpr double kFullReferenceOffset = 0.5;  // the value is the code plus this
inline constexpr float kTorchScoreValue = 18.25f;
inline constexpr float kTorchCompareValue = 35.25f;

// How the fake PyTorch models behave.
struct TorchBehaviour {
  // Copied into every model a bridge creates: ready is what isReady reports, and loads is what
  // load returns.
  bool ready = true;
  bool loads = true;
};

// A model object that logs what is done to it.
class FakeTorchModel final : public TorchModelInterface {
 public:
  // The log is held by reference, so it must outlive the model.
  FakeTorchModel(int id, TorchBehaviour behaviour, std::vector<std::string>& log)
      : behaviour_(behaviour), id_(id), log_(log) {}
  // The model deletes itself, so it must come from new (as createModel does) and must not be
  // touched after release.
  void release() override {
    log_.push_back("release model " + std::to_string(id_));
    delete this;
  }
  bool isReady() override { return behaviour_.ready; }
  // The path is logged as UTF-8. task and scene are appended as C strings, so callers pass them
  // non-null.
  bool load(const char16_t* modelPath, int mode, const char* task, const char* scene) override {
    log_.push_back("load model " + std::to_string(id_) + ": " + wideToUtf8(modelPath) + " " + std::to_string(mode) +
                   " " + task + " " + scene);
    return behaviour_.loads;
  }
  // The path is ignored, and every call succeeds with the same value.
  bool score(const char*, float* result) override {
    *result = kTorchScoreValue;
    return true;
  }
  bool compare(const char*, const char*, float* result) override {
    *result = kTorchCompareValue;
    return true;
  }

 private:
  TorchBehaviour behaviour_;
  int id_;
  std::vector<std::string>& log_;
};

class FakeTorchBridge final : public IQuoTorchInterface {
 public:
  FakeTorchBridge(TorchBehaviour behaviour, std::vector<std::string>& log) : behaviour_(behaviour), log_(log) {}
  // The destructor's log line shows when the last shared_ptr to the bridge drops.
  ~FakeTorchBridge() override { log_.push_back("bridge gone"); }
  int status() override { return 1; }
  int release() override { return 0; }
  TorchModelInterface* createModel() override {
    // made_ is bumped before it is used, so the first model is 1 and the log line matches the
    // model's id.
    log_.push_back("create model " + std::to_string(++made_));
    return new FakeTorchModel(made_, behaviour_, log_);
  }

 private:
  TorchBehaviour behaviour_;
  std::vector<std::string>& log_;
  int made_ = 0;
};

struct FakeComponents {
  // Calls per component name.
  std::map<std::string, int> calls;
  // What the torch fakes did, in order.
  std::vector<std::string> torchLog;
  std::vector<RealCuganArgs> cuganRuns;
  std::vector<RealEsrganArgs> esrganRuns;
  // Set only by loadBrisque. brisqueScore answers nullopt until then, so scoring without loading
  // fails.
  bool brisqueLoaded = false;
  // Copied into each bridge when it is made, so a later change affects only bridges made
  // afterwards.
  TorchBehaviour torch;
  // Tests may change this before the engine scores. The lambda reads it on every call.
  double niqeValue = kNiqeValue;
  // What both upscaler fakes do with the output path; by default they write
  // a fresh file there and succeed.
  std::function<bool(const std::filesystem::path& out)> upscale = [](const std::filesystem::path& out) {
    writeFile(out, "upscaled");
    return true;
  };

  // The sum of all counts; it is zero when no component was called.
  int callCount() const {
    int total = 0;
    for (const auto& [name, count] : calls) total += count;
    return total;
  }

  // Each call builds a fresh EngineComponents over the same counters and logs.
  EngineComponents components() {
    EngineComponents p;
    p.runImageModel = [this](const std::string&, int, int, const cv::Mat&, const std::string&) {
      ++calls["image"];
      return true;
    };
    p.runStyleModel = [this](const std::string&, int, int, const cv::Mat&, int, const std::string&) {
      ++calls["style"];
      return true;
    };
    p.realCugan = [this](const RealCuganArgs& args) {
      ++calls["cugan"];
      cuganRuns.push_back(args);
      return upscale(args.outPath);
    };
    p.realEsrgan = [this](const RealEsrganArgs& args) {
      ++calls["esrgan"];
      esrganRuns.push_back(args);
      return upscale(args.outPath);
    };
    p.loadBrisque = [this](const std::string&) {
      ++calls["brisque load"];
      brisqueLoaded = true;
      return true;
    };
    p.brisqueScore = [this](const std::string&) -> std::optional<double> {
      ++calls["brisque"];
      if (!brisqueLoaded) return std::nullopt;
      return kBrisqueValue;
    };
    p.niqeScore = [this](const std::string&) -> std::optional<double> {
      ++calls["niqe"];
      return niqeValue;
    };
    // The images and caches are ignored; the value depends only on the code.
    p.fullReferenceScore = [this](const std::string&, const std::string&, int code, ImageCache&,
                                  QualityCache&) -> std::optional<double> {
      ++calls["full reference"];
      return code + kFullReferenceOffset;
    };
    // Each call makes a new bridge that shares torchLog and this object's current torch behaviour.
    p.makeTorchBridge = [this](const std::string&) {
      ++calls["torch bridge"];
      torchLog.push_back("bridge made");
      return std::make_shared<FakeTorchBridge>(torch, torchLog);
    };
    p.loadConfiguration = [this](const std::string&) -> std::optional<std::string> {
      ++calls["configuration"];
      return "root";
    };
    return p;
  }
};

}  // namespace zenko::test
