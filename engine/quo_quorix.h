#pragma once
// IQuoQuorix, the multi-model engine's interface. Every int result is
// kReplySuccess or, on any failure, kReplyFailure; a `result` is written only
// on success.
#include "engine/quality/quality_metric_code.h"
#include "host/ipc/reply_code.h"

namespace zenko {

// The engine model type: the --modelid value the engine is initialised with.
enum EngineModelType : int {
  kImageModelPack = 2,
  kStyleModelPack = 3,
  kRealCuganPack = 4,
  kRealEsrganPack = 5,
  kBrisquePack = 6,
  kMetricsOnly = 7,  // loads nothing: only the scores that need no model
  kTorchBridge = 8,
  kConfigurationArchive = 9,
};

class IQuoQuorix {
 public:
  virtual ~IQuoQuorix() = default;
  // Destroys the engine; its users never delete it.
  virtual void release() = 0;
  virtual void setThreads(int count) = 0;
  virtual void setGpu(int gpuIndex) = 0;
  // Stores the type and the model path whatever follows, then loads what
  // the type needs.
  virtual bool init(int type, const char16_t* modelPath, const char16_t* torchDir) = 0;
  virtual int modelType() = 0;
  virtual const char16_t* modelPath() = 0;
  // The configuration archive's root folder; empty until one is loaded.
  virtual const char16_t* rootPath() = 0;
  virtual int runImageModel(const char16_t* inPath, const char16_t* outPath) = 0;
  virtual int runStyleModel(const char16_t* inPath, int styleId, const char16_t* outPath) = 0;
  virtual int runRealCugan(const char16_t* inPath, int scale, bool denoise, const char16_t* outPath) = 0;
  virtual int runRealEsrgan(const char16_t* inPath, int scale, const char16_t* modelName, const char16_t* outPath) = 0;
  virtual int scoreImage(int qualityCode, const char16_t* path, float* result) = 0;
  virtual int compareImages(int qualityCode, const char16_t* path, const char16_t* refPath, float* result) = 0;
};

}  // namespace zenko
