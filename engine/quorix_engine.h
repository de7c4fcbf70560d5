#pragma once
// QuoQuorix, the multi-model engine behind IQuoQuorix. This build keeps its
// settings and the model type and path; the model kinds are not part of it
// yet, so the kinds that load at init and every run answer their failure
// values.
#include <string>

#include "engine/quo_quorix.h"

namespace zenko {

class QuoQuorix final : public IQuoQuorix {
 public:
  void release() override { delete this; }
  void setThreads(int count) override { threads_ = count; }
  void setGpu(int gpuIndex) override { gpu_ = gpuIndex; }
  bool init(int type, const char16_t* modelPath, const char16_t* torchDir) override;
  int modelType() override { return modelType_; }
  const char16_t* modelPath() override { return modelPath_.c_str(); }
  const char16_t* rootPath() override { return rootPath_.c_str(); }
  int runImageModel(const char16_t* inPath, const char16_t* outPath) override;
  int runStyleModel(const char16_t* inPath, int styleId, const char16_t* outPath) override;
  int runRealCugan(const char16_t* inPath, int scale, bool denoise, const char16_t* outPath) override;
  int runRealEsrgan(const char16_t* inPath, int scale, const char16_t* modelName,
                    const char16_t* outPath) override;
  int scoreImage(int qualityCode, const char16_t* path, float* result) override;
  int compareImages(int qualityCode, const char16_t* path, const char16_t* refPath, float* result) override;

  int threads() const { return threads_; }
  int gpu() const { return gpu_; }

 private:
  int threads_ = 4;
  int gpu_ = -1;
  int modelType_ = 0;
  std::u16string modelPath_;
  std::u16string rootPath_;
};

}  // namespace zenko
