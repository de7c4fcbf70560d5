#include "engine/upscale_driver_options.h"

namespace zenko {

UpscaleDriverOptions::UpscaleDriverOptions(const std::vector<int>& gpuIds, int cpuThreads) {
  if (gpuIds == std::vector<int>{-1} && cpuThreads > 0)
    items_ = {"zenkoserv", "-j", "1:" + std::to_string(cpuThreads) + ":2"};
  for (const std::string& item : items_) pointers_.push_back(item.c_str());
}

}  // namespace zenko
