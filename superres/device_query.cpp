#include "superres/device_query.h"

#include <algorithm>

#include "nn/option.h"
#include "nn/vulkan/gpu.h"
#include "nn/vulkan/gpu_choice.h"

namespace zenko {
namespace {

class RuntimeDevices : public DeviceQuery {
 public:
  int gpu_count() const override { return nn::get_gpu_count(); }
  int default_gpu_index() const override { return nn::defaultDevice(); }
  int cpu_count() const override { return std::max(nn::get_cpu_count(), 1); }
  std::uint32_t heap_budget_mb(int gpu) const override {
    const nn::VulkanDevice* device = nn::get_gpu_device(gpu);
    return device != nullptr ? device->get_heap_budget() : 0;
  }
  int compute_queue_count(int gpu) const override { return nn::get_gpu_info(gpu).compute_queue_count; }
};

}  // namespace

const DeviceQuery& runtime_devices() {
  static const RuntimeDevices devices;
  return devices;
}

}  // namespace zenko
