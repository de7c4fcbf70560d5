#pragma once
// The PyTorch bridge as the engine sees it: a bridge object that makes
// model objects, and the model object that scores and compares images.
// Image paths are UTF-8; the model path is wide.
namespace zenko {

class TorchModelInterface {
 public:
  // Never called: release() frees the object.
  virtual ~TorchModelInterface() = default;
  virtual void release() = 0;
  // True when a model is loaded and usable.
  virtual bool isReady() = 0;
  // The engine loads with (path, 0, "general", "UGC").
  virtual bool load(const char16_t* modelPath, int mode, const char* task, const char* scene) = 0;
  // Write `result` only when they answer true.
  virtual bool score(const char* imagePath, float* result) = 0;
  virtual bool compare(const char* imagePath, const char* refPath, float* result) = 0;
};

class IQuoTorchInterface {
 public:
  virtual ~IQuoTorchInterface() = default;
  // Greater than 0 when the bridge is usable.
  virtual int status() = 0;
  virtual int release() = 0;
  // A fresh model object, or null.
  virtual TorchModelInterface* createModel() = 0;
};

}  // namespace zenko
