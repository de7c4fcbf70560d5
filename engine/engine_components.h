#pragma once
// EngineComponents: the work that the multi-model engine (QuoQuorix) and its
// service (QuorixServ) hand over once their own checks pass. Every path is
// UTF-8; a member answers whether it succeeded, or the value it computed.
// Every member starts as a default that fails (false, no value, no bridge,
// "result" false), so a build without a component refuses its requests one
// by one; engineComponents() fills in the components this build has, tests
// put fakes here.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "engine/bridges/plugin_abi.h"
#include "engine/quality/quality_caches.h"

namespace zenko {

// The Real-CUGAN driver's arguments, as the engine passes them.
struct RealCuganArgs {
  std::string modelPath;  // the model pack
  std::vector<int> gpuIds;
  std::string inPath;
  std::string outPath;
  int noise = 0;
  int scale = 0;
  int ttaMode = 0;
  int cpuThreads = 0;  // the CPU runner's threads when gpuIds is {-1}
};

// The Real-ESRGAN driver's arguments, as the engine passes them.
struct RealEsrganArgs {
  std::string inPath;
  std::string outPath;
  std::string modelPath;  // the model pack
  std::string modelName;
  int scale = 0;
  std::vector<int> gpuIds;
  int ttaMode = 0;
  int cpuThreads = 0;  // the CPU runner's threads when gpuIds is {-1}
};

namespace detail {
// The defaults: a component this build does not have.
struct Fails {
  template <class... Args>
  bool operator()(Args&&...) const {
    return false;
  }
};
struct NoValue {
  template <class... Args>
  std::nullopt_t operator()(Args&&...) const {
    return std::nullopt;
  }
};
}  // namespace detail

struct EngineComponents {
  // The engine's components.

  // Image model (type 2) and style model (type 3) of the image the engine
  // read: the pack is loaded for the call on `gpu`; true when the result
  // image was written.
  std::function<bool(const std::string& packPath, int gpu, int threads, const cv::Mat& image,
                     const std::string& outPath)>
      runImageModel = detail::Fails{};
  std::function<bool(const std::string& packPath, int gpu, int threads, const cv::Mat& image, int styleId,
                     const std::string& outPath)>
      runStyleModel = detail::Fails{};
  // The upscaler drivers: true when the job ran to its end.
  std::function<bool(const RealCuganArgs&)> realCugan = detail::Fails{};
  std::function<bool(const RealEsrganArgs&)> realEsrgan = detail::Fails{};
  // BRISQUE: the model load of a type-6 init, then scores.
  std::function<bool(const std::string& packPath)> loadBrisque = detail::Fails{};
  std::function<std::optional<double>(const std::string& imagePath)> brisqueScore = detail::NoValue{};
  // NIQE, under any type.
  std::function<std::optional<double>(const std::string& imagePath)> niqeScore = detail::NoValue{};
  // GMSD, SSIM and PSNR (codes 32 to 34) over the engine's caches.
  std::function<std::optional<double>(const std::string& imagePath, const std::string& refPath, int code,
                                      ImageCache& images, QualityCache& metrics)>
      fullReferenceScore = detail::NoValue{};
  // The PyTorch bridge, made at most once per engine with the --torch
  // folder; null when there is none.
  std::function<std::shared_ptr<IQuoTorchInterface>(const std::string& torchDir)> makeTorchBridge =
      [](const std::string&) { return std::shared_ptr<IQuoTorchInterface>(); };
  // The configuration archive of a type-9 init: its root folder, nothing
  // when it does not load.
  std::function<std::optional<std::string>(const std::string& archivePath)> loadConfiguration = detail::NoValue{};

  // The service's components.

  // Chat-OCR (function 19) of the image with the component in `rootDir`:
  // writes "result" and "json" or "jsonstr" into `reply`; true when the
  // recognition succeeded.
  std::function<bool(const std::string& rootDir, const std::string& imagePath, nlohmann::json& reply)>
      recognizeWithBridge = [](const std::string&, const std::string&, nlohmann::json& reply) {
        reply["result"] = false;
        return false;
      };
  // CAJ to PDF (function 20) with the reader library of `readerFolder`,
  // which the configuration archive at `archivePath` must list: true when
  // converted.
  std::function<bool(const std::string& archivePath, const std::string& readerFolder, const std::string& cajPath,
                     const std::string& pdfPath)>
      convertCajToPdf = detail::Fails{};
};

// The components of this build: each one it has, the default where not.
EngineComponents engineComponents();

}  // namespace zenko
