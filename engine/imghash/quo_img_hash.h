#pragma once
// IQuoImgHash, the image-feature engine's interface. A feature is 1024
// floats; every feature operation writes all of them on success and leaves
// `out` untouched on failure.
#include "host/util/kestrel_mat.h"

namespace zenko {

class IQuoImgHash {
 public:
  static constexpr int kFeatureLength = 1024;

  virtual ~IQuoImgHash() = default;
  // Destroys the engine; its users never delete it.
  virtual void release() = 0;
  // The network's CPU threads.
  virtual void setThreads(int count) = 0;
  // Read by loadModel, so it comes first; -1 is the CPU.
  virtual void setGpu(int gpuIndex) = 0;
  virtual bool loadModel(const char16_t* packPath) = 0;
  // An image file (ANSI path), read as BGR and swapped to RGB.
  virtual bool featureOfFile(const char* path, float* out) = 0;
  // 8-bit RGB pixels in memory, taken in the order they come.
  virtual bool featureOfPixels(const KestrelMat* image, float* out) = 0;
  // Cosine similarity in single precision; NaN when either vector is zero.
  virtual float similarity(const float* a, const float* b) = 0;
};

}  // namespace zenko
