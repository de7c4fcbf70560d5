#include "engine/quorix_engine.h"

#include <cmath>
#include <optional>

#include "engine/bridges/bounded_torch_model.h"
#include "engine/imagemodels/read_image_wide.h"
#include "engine/output_snapshot.h"
#include "engine/trailer_json.h"
#include "host/platform/file_identity.h"
#include "host/platform/regular_file.h"
#include "host/util/text_encoding.h"
#include "nn/vulkan/gpu_choice.h"

namespace zenko {
namespace {

// The Real-CUGAN denoise levels the engine asks for.
constexpr int kDenoiseOn = 3;
constexpr int kDenoiseOff = 0;

std::u16string wide(const char16_t* text) { return text != nullptr ? text : u""; }

// The plug-ins open their files themselves: a FIFO or device there would
// hold the request (and the service lock) for good.
bool handsOver(const std::string& path) { return !holdsNonRegularFile(path); }

// 100 when the part succeeded with a finite value, which then goes to
// `result`; -1 with `result` untouched otherwise.
int deliver(bool succeeded, double value, float* result) {
  const auto narrowed = static_cast<float>(value);
  if (!succeeded || !std::isfinite(narrowed)) return kEngineFailure;
  *result = narrowed;
  return kEngineSuccess;
}

// Whether `outPath` names the very file `inPath` does, through any link or
// spelling: a result written there would destroy its own input.
bool namesInput(const char16_t* inPath, const char16_t* outPath) {
  const std::optional<FileIdentity> in = fileIdentity(wideToAcp(wide(inPath).c_str()));
  const std::optional<FileIdentity> out = fileIdentity(wideToAcp(wide(outPath).c_str()));
  return in && out && in->device == out->device && in->inode == out->inode;
}

// 100 when the driver ran to its end and the output is new or changed.
template <class Run>
int upscaled(const char16_t* outPath, Run run) {
  const OutputSnapshot output(wideToUtf8(outPath));
  return run() == 0 && output.changed() ? kEngineSuccess : kEngineFailure;
}

}  // namespace

QuoQuorix::QuoQuorix(QuorixParts parts) : parts_(std::move(parts)) {}

QuoQuorix::~QuoQuorix() { releaseTorchModel(); }

bool QuoQuorix::init(int type, const char16_t* modelPath, const char16_t* torchDir) {
  modelType_ = type;
  modelPath_ = wide(modelPath);
  switch (type) {
    case kConfigurationArchive:
      return parts_.loadConfiguration(*this, modelPath_.c_str(), rootPath_) == kEngineSuccess;
    case kBrisquePack:
      return parts_.loadBrisque(wideToAcp(modelPath_.c_str()).c_str()) == 0;
    case kTorchBridge:
      return initTorchModel(torchDir);
    default:
      return true;
  }
}

bool QuoQuorix::initTorchModel(const char16_t* torchDir) {
  releaseTorchModel();
  if (!torchBridge_) torchBridge_ = parts_.makeTorchBridge(torchDir);
  if (!torchBridge_) return false;
  TorchModelInterface* model = torchBridge_->createModel();
  if (model == nullptr) return false;
  torchModel_ = new BoundedTorchModel(model, torchBridge_);
  return handsOver(wideToUtf8(modelPath_.c_str())) && torchModel_->load(modelPath_.c_str(), 0, "general", "UGC");
}

void QuoQuorix::releaseTorchModel() {
  if (torchModel_ == nullptr) return;
  torchModel_->release();
  torchModel_ = nullptr;
}

bool QuoQuorix::torchModelReady() { return torchModel_ != nullptr && torchModel_->isReady(); }

bool QuoQuorix::readModelInput(const char16_t* inPath, const char16_t* outPath, int type, cv::Mat& image) {
  return nn::chooseGpu() >= 0 && readImageWide(inPath, &image) && modelType_ == type && !namesInput(inPath, outPath);
}

int QuoQuorix::runImageModel(const char16_t* inPath, const char16_t* outPath) {
  cv::Mat image;
  if (!readModelInput(inPath, outPath, kImageModelPack, image)) return kEngineFailure;
  const int code = parts_.runImageModel(modelPath_.c_str(), gpu_, threads_, image, wide(outPath).c_str());
  return code == kEngineSuccess ? kEngineSuccess : kEngineFailure;
}

int QuoQuorix::runStyleModel(const char16_t* inPath, int styleId, const char16_t* outPath) {
  cv::Mat image;
  if (!readModelInput(inPath, outPath, kStyleModelPack, image)) return kEngineFailure;
  const int code = parts_.runStyleModel(modelPath_.c_str(), gpu_, threads_, image, styleId, wide(outPath).c_str());
  return code == kEngineSuccess ? kEngineSuccess : kEngineFailure;
}

int QuoQuorix::runRealCugan(const char16_t* inPath, int scale, bool denoise, const char16_t* outPath) {
  if (nn::chooseGpu() < 0 || modelType_ != kRealCuganPack) return kEngineFailure;
  const RealCuganArgs args{.modelPath = modelPath_,
                           .gpuIds = {nn::chooseGpu()},
                           .inPath = wide(inPath),
                           .outPath = wide(outPath),
                           .noise = denoise ? kDenoiseOn : kDenoiseOff,
                           .scale = scale,
                           .ttaMode = 0};
  return upscaled(args.outPath.c_str(), [&] { return parts_.realCugan(args); });
}

int QuoQuorix::runRealEsrgan(const char16_t* inPath, int scale, const char16_t* modelName,
                             const char16_t* outPath) {
  if (nn::chooseGpu() < 0 || modelType_ != kRealEsrganPack) return kEngineFailure;
  const RealEsrganArgs args{.inPath = wide(inPath),
                            .outPath = wide(outPath),
                            .modelPath = modelPath_,
                            .modelName = wide(modelName),
                            .scale = scale,
                            .gpuIds = {nn::chooseGpu()},
                            .ttaMode = 0};
  return upscaled(args.outPath.c_str(), [&] { return parts_.realEsrgan(args); });
}

int QuoQuorix::scoreImage(int qualityCode, const char16_t* path, float* result) {
  const std::string file = wideToAcp(path);
  double value = 0;
  bool scored = false;
  switch (qualityCode) {
    case kBrisqueScore:
      scored = parts_.brisqueScore(file.c_str(), &value) == 0;
      break;
    case kNiqeScore:
      scored = parts_.niqeScore(file.c_str(), &value) == 0;
      break;
    case kTorchScore: {
      float score = 0;
      scored = torchModelReady() && handsOver(file) && torchModel_->score(file.c_str(), &score);
      value = score;
      break;
    }
    default:
      break;
  }
  return deliver(scored, value, result);
}

int QuoQuorix::compareImages(int qualityCode, const char16_t* path, const char16_t* refPath, float* result) {
  const std::string file = wideToAcp(path);
  const std::string reference = wideToAcp(refPath);
  double value = 0;
  bool compared = false;
  switch (qualityCode) {
    case kGmsdCompare:
    case kSsimCompare:
    case kPsnrCompare:
      compared =
          parts_.fullReferenceScore(file.c_str(), reference.c_str(), qualityCode, &value, images_, metrics_) == 0;
      break;
    case kTorchCompare: {
      float score = 0;
      compared = torchModelReady() && handsOver(file) && handsOver(reference) &&
                 torchModel_->compare(file.c_str(), reference.c_str(), &score);
      value = score;
      break;
    }
    default:
      break;
  }
  return deliver(compared, value, result);
}

int QuoQuorix::readTrailerJson(const char16_t* archivePath, nlohmann::json* out) {
  return zenko::readTrailerJson(archivePath, out);
}

}  // namespace zenko
