#pragma once
// QuoQuorix, the multi-model engine behind IQuoQuorix. It holds one model
// kind, chosen by the type of its init; each operation checks the type and
// the GPU, converts its paths to UTF-8 and hands over to its component
// (engine_components.h).
// Not thread-safe: its callers run one operation at a time.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/quality/quality_caches.h"
#include "engine/quo_quorix.h"
#include "engine/engine_components.h"

namespace zenko {

class QuoQuorix final : public IQuoQuorix {
 public:
  explicit QuoQuorix(EngineComponents components);
  // Releases the PyTorch model before the bridge that made it.
  ~QuoQuorix() override;
  QuoQuorix(const QuoQuorix&) = delete;
  QuoQuorix& operator=(const QuoQuorix&) = delete;

  void release() override { delete this; }
  void setThreads(int count) override { threads_ = count; }
  void setGpu(int gpuIndex) override { gpu_ = gpuIndex; }
  bool init(int type, const char16_t* modelPath, const char16_t* torchDir) override;
  int modelType() override { return modelType_; }
  const char16_t* modelPath() override { return modelPath_.c_str(); }
  const char16_t* rootPath() override { return rootPath_.c_str(); }
  // Slots 8 to 11 answer -1 without a Vulkan device, before any file is
  // touched. The image and style models then read their input (saying so
  // on standard error when they cannot), and only then check the type; an
  // output path that names the input file (the same file through any link
  // or spelling) answers -1 before anything is written.
  int runImageModel(const char16_t* inPath, const char16_t* outPath) override;
  int runStyleModel(const char16_t* inPath, int styleId, const char16_t* outPath) override;
  // The upscalers count as done only when their driver returns 0 and the
  // output is new or changed by this run. They run on nn::defaultDevice():
  // where the only Vulkan devices are software rasterisers, on the CPU
  // backend with the engine's thread count.
  int runRealCugan(const char16_t* inPath, int scale, bool denoise, const char16_t* outPath) override;
  int runRealEsrgan(const char16_t* inPath, int scale, const char16_t* modelName, const char16_t* outPath) override;
  // A value that is not finite is a failure. PyTorch model calls are
  // bounded (bounded_torch_model.h): past kTorchCallLimit a call answers -1
  // and the model is not used again. Paths handed to the PyTorch model, which
  // opens them itself (its model file at init, the images of codes 18 and
  // 35), fail when something other than a regular file sits there.
  int scoreImage(int qualityCode, const char16_t* path, float* result) override;
  int compareImages(int qualityCode, const char16_t* path, const char16_t* refPath, float* result) override;

  // The JSON text appended to an archive (ModelArchiveTrailer), parsed into
  // `out` when given (no comments allowed). 100, or -1 for a null path, a
  // file without valid closing words, a negative or too long length, a
  // wrong CRC or text that is not JSON.
  int readTrailerJson(const char16_t* archivePath, nlohmann::json* out);

  int threads() const { return threads_; }
  int gpu() const { return gpu_; }

 private:
  // The gates of the image and style models, in their order: a Vulkan
  // device, a readable input, the engine type `type`, an output that is not
  // the input.
  bool readModelInput(const std::string& inPath, const std::string& outPath, int type, cv::Mat& image);
  // The upscalers' gate, a Vulkan device and the engine type `type`; their
  // device either way.
  bool upscalingDevice(int type, int& device) const;
  bool initTorchModel(const std::string& torchDir);
  void releaseTorchModel();
  bool torchModelReady();

  // The value of a quality code for the image (against its reference);
  // nothing when the component fails or the code is not one of its kind.
  std::optional<double> scoreOf(int qualityCode, const std::string& path);
  std::optional<double> comparisonOf(int qualityCode, const std::string& path, const std::string& refPath);

  EngineComponents components_;
  int threads_ = 4;
  int gpu_ = -1;
  int modelType_ = 0;
  std::u16string modelPath_;
  std::string modelFile_;  // modelPath_ in UTF-8
  std::u16string rootPath_;
  ImageCache images_{kQualityCacheSize, kQualityCacheElasticity};
  QualityCache metrics_{kQualityCacheSize, kQualityCacheElasticity};
  std::shared_ptr<IQuoTorchInterface> torchBridge_;
  TorchModelInterface* torchModel_ = nullptr;
};

}  // namespace zenko
