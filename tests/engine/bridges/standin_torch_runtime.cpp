// A stand-in for one PyTorch runtime library, for tests only: copied under
// each runtime library's name, it logs that name when it is loaded.
#include <dlfcn.h>

#include <filesystem>

#include "tests/engine/bridges/standin_torch_log.h"

extern "C" __attribute__((visibility("default"))) int standin_torch_runtime() { return 1; }

namespace {

__attribute__((constructor)) void logLoad() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&logLoad), &info) != 0 && info.dli_fname != nullptr) {
    zenko::test::standInTorchLog(std::filesystem::path(info.dli_fname).filename().string());
  }
}

}  // namespace
