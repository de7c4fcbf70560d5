#include "ocr/models/ocr_options.h"

#include <unistd.h>

namespace zenko {
namespace {

OcrOptions* gInstance = nullptr;

int logicalProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

// TODO: take the default device from chooseGpu once the Vulkan device layer
// is in the build; until then every engine starts on the CPU.
constexpr std::int32_t kCpuDevice = -1;

}  // namespace

std::int32_t defaultThreadCount(int logicalProcessors) {
  return logicalProcessors >= 5 ? logicalProcessors - 1 : 4;
}

OcrOptions::OcrOptions() : OcrOptions(logicalProcessorCount(), kCpuDevice) {}

OcrOptions::OcrOptions(int logicalProcessors, std::int32_t defaultGpu)
    : numThread(defaultThreadCount(logicalProcessors)), GPU(defaultGpu) {}

OcrOptions& OcrOptions::instance() {
  if (gInstance == nullptr) gInstance = new OcrOptions();
  return *gInstance;
}

void OcrOptions::destroyInstance() {
  delete gInstance;
  gInstance = nullptr;
}

}  // namespace zenko
