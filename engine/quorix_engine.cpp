#include "engine/quorix_engine.h"

#include <cmath>
#include <optional>

#include "engine/bridges/bounded_torch_model.h"
#include "engine/imagemodels/read_input_image.h"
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

// The interface's paths in UTF-8, a null path as the empty one.
std::string utf8(const char16_t* text) { return wideToUtf8(text != nullptr ? text : u""); }

// The plug-ins open their files themselves: a FIFO or device there would
// hold the request (and the service lock) for good.
bool handsOver(const std::string& path) { return !holdsNonRegularFile(path); }

// kReplySuccess when the component gave a finite value, which then goes to
// `result`; kReplyFailure with `result` untouched otherwise.
int deliver(const std::optional<double>& value, float* result) {
  if (!value) return kReplyFailure;
  const auto narrowed = static_cast<float>(*value);
  if (!std::isfinite(narrowed)) return kReplyFailure;
  *result = narrowed;
  return kReplySuccess;
}

int replyCode(bool succeeded) { return succeeded ? kReplySuccess : kReplyFailure; }

// Whether `outPath` names the very file `inPath` does, through any link or
// spelling: a result written there would destroy its own input.
bool namesInput(const std::string& inPath, const std::string& outPath) {
  const std::optional<FileIdentity> in = fileIdentity(inPath);
  const std::optional<FileIdentity> out = fileIdentity(outPath);
  return in && out && in->device == out->device && in->inode == out->inode;
}

// Whether the driver ran to its end and the output is new or changed.
template <class Run>
bool upscaled(const std::string& outPath, Run run) {
  const OutputSnapshot output(outPath);
  return run() && output.changed();
}

// A PyTorch model's value through its out parameter.
template <class Call>
std::optional<double> torchValue(Call call) {
  float value = 0;
  if (!call(&value)) return std::nullopt;
  return value;
}

}  // namespace

QuoQuorix::QuoQuorix(EngineComponents components) : components_(std::move(components)) {}

QuoQuorix::~QuoQuorix() { releaseTorchModel(); }

bool QuoQuorix::init(int type, const char16_t* modelPath, const char16_t* torchDir) {
  modelType_ = type;
  modelPath_ = modelPath != nullptr ? modelPath : u"";
  modelFile_ = utf8(modelPath);
  switch (type) {
    case kConfigurationArchive: {
      const std::optional<std::string> root = components_.loadConfiguration(modelFile_);
      if (root) rootPath_ = utf8ToWide(root->c_str());
      return root.has_value();
    }
    case kBrisquePack:
      return components_.loadBrisque(modelFile_);
    case kTorchBridge:
      return initTorchModel(utf8(torchDir));
    default:
      return true;
  }
}

bool QuoQuorix::initTorchModel(const std::string& torchDir) {
  releaseTorchModel();
  if (!torchBridge_) torchBridge_ = components_.makeTorchBridge(torchDir);
  if (!torchBridge_) return false;
  TorchModelInterface* model = torchBridge_->createModel();
  if (model == nullptr) return false;
  torchModel_ = new BoundedTorchModel(model, torchBridge_);
  return handsOver(modelFile_) && torchModel_->load(modelPath_.c_str(), 0, "general", "UGC");
}

void QuoQuorix::releaseTorchModel() {
  if (torchModel_ == nullptr) return;
  torchModel_->release();
  torchModel_ = nullptr;
}

bool QuoQuorix::torchModelReady() { return torchModel_ != nullptr && torchModel_->isReady(); }

bool QuoQuorix::readModelInput(const std::string& inPath, const std::string& outPath, int type, cv::Mat& image) {
  return nn::chooseGpu() >= 0 && readInputImage(inPath, &image) && modelType_ == type && !namesInput(inPath, outPath);
}

int QuoQuorix::runImageModel(const char16_t* inPath, const char16_t* outPath) {
  const std::string out = utf8(outPath);
  cv::Mat image;
  return replyCode(readModelInput(utf8(inPath), out, kImageModelPack, image) &&
                   components_.runImageModel(modelFile_, gpu_, threads_, image, out));
}

int QuoQuorix::runStyleModel(const char16_t* inPath, int styleId, const char16_t* outPath) {
  const std::string out = utf8(outPath);
  cv::Mat image;
  return replyCode(readModelInput(utf8(inPath), out, kStyleModelPack, image) &&
                   components_.runStyleModel(modelFile_, gpu_, threads_, image, styleId, out));
}

int QuoQuorix::runRealCugan(const char16_t* inPath, int scale, bool denoise, const char16_t* outPath) {
  int device = -1;
  if (!upscalingDevice(kRealCuganPack, device)) return kReplyFailure;
  const RealCuganArgs args{.modelPath = modelFile_,
                           .gpuIds = {device},
                           .inPath = utf8(inPath),
                           .outPath = utf8(outPath),
                           .noise = denoise ? kDenoiseOn : kDenoiseOff,
                           .scale = scale,
                           .ttaMode = 0,
                           .cpuThreads = threads_};
  return replyCode(upscaled(args.outPath, [&] { return components_.realCugan(args); }));
}

int QuoQuorix::runRealEsrgan(const char16_t* inPath, int scale, const char16_t* modelName, const char16_t* outPath) {
  int device = -1;
  if (!upscalingDevice(kRealEsrganPack, device)) return kReplyFailure;
  const RealEsrganArgs args{.inPath = utf8(inPath),
                            .outPath = utf8(outPath),
                            .modelPath = modelFile_,
                            .modelName = utf8(modelName),
                            .scale = scale,
                            .gpuIds = {device},
                            .ttaMode = 0,
                            .cpuThreads = threads_};
  return replyCode(upscaled(args.outPath, [&] { return components_.realEsrgan(args); }));
}

bool QuoQuorix::upscalingDevice(int type, int& device) const {
  const std::vector<nn::GpuInfo> devices = nn::listGpus();
  device = nn::defaultDevice(devices);
  return nn::chooseGpu(devices) >= 0 && modelType_ == type;
}

int QuoQuorix::scoreImage(int qualityCode, const char16_t* path, float* result) {
  return deliver(scoreOf(qualityCode, utf8(path)), result);
}

int QuoQuorix::compareImages(int qualityCode, const char16_t* path, const char16_t* refPath, float* result) {
  return deliver(comparisonOf(qualityCode, utf8(path), utf8(refPath)), result);
}

std::optional<double> QuoQuorix::scoreOf(int qualityCode, const std::string& path) {
  switch (qualityCode) {
    case kBrisqueScore:
      return components_.brisqueScore(path);
    case kNiqeScore:
      return components_.niqeScore(path);
    case kTorchScore:
      if (!torchModelReady() || !handsOver(path)) return std::nullopt;
      return torchValue([&](float* value) { return torchModel_->score(path.c_str(), value); });
    default:
      return std::nullopt;
  }
}

std::optional<double> QuoQuorix::comparisonOf(int qualityCode, const std::string& path, const std::string& refPath) {
  switch (qualityCode) {
    case kGmsdCompare:
    case kSsimCompare:
    case kPsnrCompare:
      return components_.fullReferenceScore(path, refPath, qualityCode, images_, metrics_);
    case kTorchCompare:
      if (!torchModelReady() || !handsOver(path) || !handsOver(refPath)) return std::nullopt;
      return torchValue([&](float* value) { return torchModel_->compare(path.c_str(), refPath.c_str(), value); });
    default:
      return std::nullopt;
  }
}

int QuoQuorix::readTrailerJson(const char16_t* archivePath, nlohmann::json* out) {
  return zenko::readTrailerJson(archivePath, out);
}

}  // namespace zenko
