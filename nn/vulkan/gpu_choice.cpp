/*
 * Picks the default Vulkan device from copies of each device's facts: type rank first, then total
 * heap size. A CPU-type winner is refused in favour of the CPU backend. The forms without
 * arguments read this machine's devices through the gpu functions, which create the instance on
 * first use.
 */
#include "nn/vulkan/gpu_choice.h"

#include "nn/vulkan/gpu.h"

namespace nn {

std::vector<GpuInfo> listGpus() {
  std::vector<GpuInfo> devices;
  const int count = get_gpu_count();
  for (int i = 0; i < count; ++i) devices.push_back(get_gpu_info(i));
  return devices;
}

double gpuHeapBytes(const GpuInfo& device) {
  const VkPhysicalDeviceMemoryProperties& memory = device.memory_properties;
  double total = 0;
  // Bounded by both the reported count and the array size.
  for (std::uint32_t h = 0; h < memory.memoryHeapCount && h < VK_MAX_MEMORY_HEAPS; ++h)
    total += static_cast<double>(memory.memoryHeaps[h].size);
  return total;
}

// 99 ranks below every GpuType, so the first device is always taken. For example, types [1, 0, 0]
// with heaps of 8, 4 and 6 GB give 2. The strict > keeps the lower index when the heaps are equal.
int chooseGpu(std::span<const GpuInfo> devices) {
  // With no device the answer is the runtime's "no GPU" index.
  int best = -1;
  int bestType = 99;
  double bestMemory = -1;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const double memory = gpuHeapBytes(devices[i]);
    if (devices[i].type < bestType || (devices[i].type == bestType && memory > bestMemory)) {
      best = static_cast<int>(i);
      bestType = devices[i].type;
      bestMemory = memory;
    }
  }
  return best;
}

int chooseGpu() { return chooseGpu(listGpus()); }

int defaultDevice(std::span<const GpuInfo> devices) {
  const int chosen = chooseGpu(devices);
  // A CPU-type pick becomes -1, even when it is the only device.
  return chosen >= 0 && devices[chosen].type == kGpuCpu ? -1 : chosen;
}

int defaultDevice() { return defaultDevice(listGpus()); }

}  // namespace nn
