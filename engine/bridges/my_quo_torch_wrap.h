#pragma once
// MyQuoTorchWrap, the holder of the PyTorch bridge: loads the PyTorch
// runtime and the bridge library, creates the bridge and forwards to it;
// without a usable bridge it answers -1 or null.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/bridges/plugin_abi.h"

namespace zenko {

class MyQuoTorchWrap final : public IQuoTorchInterface {
 public:
  // Loads kTorchRuntimeLibraries from `torchDir` in their order, stopping at
  // the first that fails, then the plug-in at `bridgeLibrary`, and creates
  // its bridge; a bridge whose status is 0 or less is released at once. An
  // empty or relative `torchDir` loads nothing. Nothing loaded is unloaded
  // again.
  MyQuoTorchWrap(const std::filesystem::path& torchDir, const std::filesystem::path& bridgeLibrary);
  // Releases the bridge it holds.
  ~MyQuoTorchWrap() override;
  MyQuoTorchWrap(const MyQuoTorchWrap&) = delete;
  MyQuoTorchWrap& operator=(const MyQuoTorchWrap&) = delete;

  int status() override;  // -1 without a bridge
  // Releases the bridge and forgets it: its result, or -1 without a bridge.
  int release() override;
  TorchModelInterface* createModel() override;  // null without a bridge

 private:
  IQuoTorchInterface* bridge_ = nullptr;
};

// The engine's wrap: the runtime from `torchDir` (UTF-8), the bridge beside
// the program.
std::shared_ptr<IQuoTorchInterface> torchBridgeBesideProgram(const std::string& torchDir);

}  // namespace zenko
