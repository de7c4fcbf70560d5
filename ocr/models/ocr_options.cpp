#include "ocr/models/ocr_options.h"

#include <unistd.h>

#include "nn/vulkan/gpu_choice.h"

namespace zenko {
namespace {

OcrOptions* gInstance = nullptr;

int logicalProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace

std::int32_t defaultThreadCount(int logicalProcessors) { return logicalProcessors >= 5 ? logicalProcessors - 1 : 4; }

OcrOptions::OcrOptions() : OcrOptions(logicalProcessorCount(), nn::defaultDevice()) {}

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
