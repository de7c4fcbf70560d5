#pragma once
// The PyTorch bridge's model object: a TorchScript module that scores an
// image, or compares it with a reference, on the CPU (plugin_abi.h). Model
// and images are read only from regular files, the images within the
// service's image bounds (host/image/image_file.h).
#include <memory>

#include "engine/bridges/plugin_abi.h"

namespace torch::jit {
struct Module;
}  // namespace torch::jit

namespace zenko {

class TorchQualityModel final : public TorchModelInterface {
 public:
  TorchQualityModel();
  ~TorchQualityModel() override;
  TorchQualityModel(const TorchQualityModel&) = delete;
  TorchQualityModel& operator=(const TorchQualityModel&) = delete;

  void release() override { delete this; }
  bool isReady() override { return module_ != nullptr; }
  // A failed load leaves no model, even when one was loaded before.
  bool load(const char16_t* modelPath, int device, const char* task, const char* scene) override;
  bool score(const char* imagePath, float* result) override;
  bool compare(const char* imagePath, const char* refPath, float* result) override;

 private:
  std::unique_ptr<torch::jit::Module> module_;
};

}  // namespace zenko
