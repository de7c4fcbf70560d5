#include "engine/bridges/my_quo_torch_wrap.h"

#include <utility>

#include "engine/bridges/plugin_library.h"
#include "host/platform/dynamic_library.h"

namespace zenko {
namespace {

// Whether every runtime library loaded from `folder`. An empty or relative
// folder loads nothing (DynamicLibrary takes absolute paths only): the
// libraries found must not depend on where the process stands.
bool loadTorchRuntime(const std::filesystem::path& folder) {
  for (const char* name : kTorchRuntimeLibraries) {
    DynamicLibrary library(folder / name, SymbolScope::Global);
    if (!library) return false;
    library.keepLoaded();
  }
  return true;
}

}  // namespace

MyQuoTorchWrap::MyQuoTorchWrap(const std::filesystem::path& torchDir, const std::filesystem::path& bridgeLibrary) {
  if (!loadTorchRuntime(torchDir)) return;
  DynamicLibrary plugin = openPlugin(bridgeLibrary);
  const auto create = plugin.function<CreateQuoTorchFunction>(kTorchBridgeFactory);
  if (create == nullptr) return;
  // The bridge's code must outlive every object it made.
  plugin.keepLoaded();
  bridge_ = create();
  if (bridge_ != nullptr && bridge_->status() <= 0) release();
}

MyQuoTorchWrap::~MyQuoTorchWrap() { release(); }

int MyQuoTorchWrap::status() { return bridge_ != nullptr ? bridge_->status() : -1; }

int MyQuoTorchWrap::release() { return bridge_ != nullptr ? std::exchange(bridge_, nullptr)->release() : -1; }

TorchModelInterface* MyQuoTorchWrap::createModel() { return bridge_ != nullptr ? bridge_->createModel() : nullptr; }

std::shared_ptr<IQuoTorchInterface> torchBridgeBesideProgram(const std::string& torchDir) {
  return std::make_shared<MyQuoTorchWrap>(torchDir, besideProgram(kTorchBridgeLibrary));
}

}  // namespace zenko
