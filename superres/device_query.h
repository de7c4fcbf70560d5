#pragma once
// What the upscaler drivers ask about the machine's devices, behind one
// interface so that tests can stand in other machines.
#include <cstdint>

namespace zenko {

class DeviceQuery {
 public:
  virtual ~DeviceQuery() = default;
  virtual int gpu_count() const = 0;
  // The device used when none is named; -1 (the CPU) without a GPU or
  // when the only devices are software rasterisers.
  virtual int default_gpu_index() const = 0;
  // The processors this process may use, at least 1.
  virtual int cpu_count() const = 0;
  // Megabytes of device memory the runtime expects a job may use.
  virtual std::uint32_t heap_budget_mb(int gpu) const = 0;
  virtual int compute_queue_count(int gpu) const = 0;
};

// The runtime's answers (nn and its Vulkan devices).
const DeviceQuery& runtime_devices();

}  // namespace zenko
