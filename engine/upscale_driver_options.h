#pragma once
// The option list the engine hands an upscaler driver for one request. On
// the CPU alone the runner's thread count is the driver's -j processing
// count (a CPU entry runs one processing thread on a runner of that many
// threads), which the engine sets to its own thread count; load and save
// stay at the drivers' 1 and 2. On a GPU the list is empty.
#include <string>
#include <vector>

namespace zenko {

class UpscaleDriverOptions {
 public:
  UpscaleDriverOptions(const std::vector<int>& gpuIds, int cpuThreads);
  UpscaleDriverOptions(const UpscaleDriverOptions&) = delete;
  UpscaleDriverOptions& operator=(const UpscaleDriverOptions&) = delete;

  // As a driver's argc and argv take them: a program name first; 0 and null
  // for an empty list.
  int argc() const { return static_cast<int>(pointers_.size()); }
  const char* const* argv() const { return pointers_.empty() ? nullptr : pointers_.data(); }
  const std::vector<std::string>& items() const { return items_; }

 private:
  std::vector<std::string> items_;
  std::vector<const char*> pointers_;
};

}  // namespace zenko
