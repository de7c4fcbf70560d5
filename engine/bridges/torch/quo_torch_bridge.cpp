// The PyTorch bridge libquotorch64.so: TorchScript quality models on the
// CPU through libtorch, made for the engine through CreateQuoTorch.
#include <new>

#include "engine/bridges/plugin_abi.h"
#include "engine/bridges/torch/torch_quality_model.h"

namespace zenko {
namespace {

class QuoTorchBridge final : public IQuoTorchInterface {
 public:
  int status() override { return 1; }
  int release() override {
    delete this;
    return 0;
  }
  TorchModelInterface* createModel() override { return new (std::nothrow) TorchQualityModel(); }
};

}  // namespace
}  // namespace zenko

extern "C" {

__attribute__((visibility("default"))) int zenko_plugin_abi_version() { return zenko::kPluginAbiVersion; }

__attribute__((visibility("default"))) zenko::IQuoTorchInterface* CreateQuoTorch() {
  return new (std::nothrow) zenko::QuoTorchBridge();
}

}  // extern "C"
