#pragma once
// ImgHash, the image-feature engine: one network from a model pack turns an
// image into 1024 floats; features are compared by cosine similarity. No
// lock: the service serialises the feature calls.
#include <memory>

#include <opencv2/core.hpp>

#include "engine/imghash/img_hash_model.h"
#include "engine/imghash/quo_img_hash.h"

namespace zenko {

class ImgHash final : public IQuoImgHash {
 public:
  ImgHash();
  ~ImgHash() override;

  void release() override { delete this; }
  void setThreads(int count) override { threads_ = count; }
  void setGpu(int gpuIndex) override { gpu_ = gpuIndex; }
  // Once, before any feature; false leaves the engine unloaded.
  bool loadModel(const char16_t* packPath) override;
  // Resized to the network's size first. Prints "Unable to read image file "
  // and the path when nothing is read; nothing at all before a load.
  bool featureOfFile(const char* path, float* out) override;
  // Only 8-bit three-channel records with pixels, a positive size and rows
  // at least width x 3 bytes apart. Other channel counts print "Image must 3
  // channels ".
  bool featureOfPixels(const KestrelMat* image, float* out) override;
  float similarity(const float* a, const float* b) override;

  // The common core: an 8-bit three-channel image, BGR when `swapRB`, else
  // RGB, resized bilinearly to the network's input.
  bool featureOfMat(const cv::Mat& image, float* out, bool swapRB);

  bool loaded() const { return loaded_; }
  int threads() const { return threads_; }
  int gpu() const { return gpu_; }

 private:
  std::unique_ptr<ImgHashModel> model_;
  bool loaded_ = false;
  int threads_ = 4;
  int gpu_ = -1;
};

// dot(a, b) / (|b| |a|) over 1024 values, in single precision.
float cosineSimilarity(const float* a, const float* b);

}  // namespace zenko
