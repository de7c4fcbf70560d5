#pragma once
// The components the multi-model engine and its service hand their work to.
// Every member starts as a default that fails (-1, no bridge, "result"
// false), so a build without a component refuses its requests one by one;
// quorixParts() fills in the components this build has, tests put fakes
// here. Paths handed to the quality parts and the bridges are UTF-8.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "engine/bridges/plugin_abi.h"
#include "engine/quality/quality_caches.h"

namespace zenko {

class QuoQuorix;

// The Real-CUGAN driver's arguments, as the engine passes them.
struct RealCuganArgs {
  std::u16string modelPath;  // the model pack
  std::vector<int> gpuIds;
  std::u16string inPath;
  std::u16string outPath;
  int noise = 0;
  int scale = 0;
  int ttaMode = 0;
  int cpuThreads = 0;  // the CPU runner's threads when gpuIds is {-1}
};

// The Real-ESRGAN driver's arguments, as the engine passes them.
struct RealEsrganArgs {
  std::u16string inPath;
  std::u16string outPath;
  std::u16string modelPath;  // the model pack
  std::u16string modelName;
  int scale = 0;
  std::vector<int> gpuIds;
  int ttaMode = 0;
  int cpuThreads = 0;  // the CPU runner's threads when gpuIds is {-1}
};

namespace detail {
// The default of every int-valued part.
struct Fails {
  template <class... Args>
  int operator()(Args&&...) const {
    return -1;
  }
};
}  // namespace detail

struct QuorixParts {
  // The engine's parts.

  // Image model (type 2) and style model (type 3) of the image the engine
  // read: the pack is loaded for the call on `gpu`; 100 when the result
  // image was written, else -1.
  std::function<int(const char16_t* packPath, int gpu, int threads, const cv::Mat& image, const char16_t* outPath)>
      runImageModel = detail::Fails{};
  std::function<int(const char16_t* packPath, int gpu, int threads, const cv::Mat& image, int styleId,
                    const char16_t* outPath)>
      runStyleModel = detail::Fails{};
  // The upscaler drivers: 0 when the job ran to its end, -1 otherwise.
  std::function<int(const RealCuganArgs&)> realCugan = detail::Fails{};
  std::function<int(const RealEsrganArgs&)> realEsrgan = detail::Fails{};
  // BRISQUE: the model load of a type-6 init, then scores; 0 on success.
  std::function<int(const char* packPath)> loadBrisque = detail::Fails{};
  std::function<int(const char* imagePath, double* score)> brisqueScore = detail::Fails{};
  // NIQE, under any type: 0 with the score written.
  std::function<int(const char* imagePath, double* score)> niqeScore = detail::Fails{};
  // GMSD, SSIM and PSNR (codes 32 to 34) over the engine's caches: 0 with
  // the score written.
  std::function<int(const char* imagePath, const char* refPath, int code, double* score, ImageCache& images,
                    QualityCache& metrics)>
      fullReferenceScore = detail::Fails{};
  // The PyTorch bridge, made at most once per engine with the --torch
  // folder; null when there is none.
  std::function<std::shared_ptr<IQuoTorchInterface>(const char16_t* torchDir)> makeTorchBridge =
      [](const char16_t*) { return std::shared_ptr<IQuoTorchInterface>(); };
  // The configuration archive of a type-9 init: 100 with `rootPath` set,
  // -1 with it unchanged.
  std::function<int(QuoQuorix& engine, const char16_t* archivePath, std::u16string& rootPath)>
      loadConfiguration = detail::Fails{};

  // The service's parts.

  // Chat-OCR (function 19) of the image with the component in `rootDir`:
  // writes "result" and "json" or "jsonstr" into `reply`; 100 when the
  // recognition succeeded, else -1.
  std::function<int(const std::string& rootDir, const std::string& imagePath, nlohmann::json& reply)>
      recognizeWithBridge = [](const std::string&, const std::string&, nlohmann::json& reply) {
        reply["result"] = false;
        return -1;
      };
  // CAJ to PDF (function 20) with the reader library of `readerFolder`,
  // which the configuration archive at `archivePath` must list: 0
  // converted, -2 refused by the library, -1 no library.
  std::function<int(const char16_t* archivePath, const char* readerFolder, const char* cajPath,
                    const char* pdfPath)>
      convertCajToPdf = detail::Fails{};
};

// The parts of this build: a component where it has one, the default where
// not.
QuorixParts quorixParts();

}  // namespace zenko
