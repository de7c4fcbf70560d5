#pragma once
// ImgHash, the image-feature engine behind IQuoImgHash. This build keeps
// its settings; the model and the features are not part of it yet, so those
// operations answer their failure values.
#include "engine/imghash/quo_img_hash.h"

namespace zenko {

class ImgHash final : public IQuoImgHash {
 public:
  void release() override { delete this; }
  void setThreads(int count) override { threads_ = count; }
  void setGpu(int gpuIndex) override { gpu_ = gpuIndex; }
  bool loadModel(const char16_t* packPath) override;
  bool featureOfFile(const char* path, float* out) override;
  bool featureOfPixels(const KestrelMat* image, float* out) override;
  // -1 until features exist.
  float similarity(const float* a, const float* b) override;

  bool loaded() const { return loaded_; }
  int threads() const { return threads_; }
  int gpu() const { return gpu_; }

 private:
  bool loaded_ = false;
  int threads_ = 4;
  int gpu_ = -1;
};

}  // namespace zenko
