#pragma once
// Device records for tests of the GPU choice and list without hardware.
#include <initializer_list>
#include <string>
#include <vector>

#include "nn/vulkan/gpu_info.h"

namespace zenko::test {

struct Heap {
  double bytes;
  std::uint32_t flags;
};

inline nn::GpuInfo gpuWithHeaps(int type, const std::vector<Heap>& heaps, std::string name = "made-up",
                                std::uint32_t sharedMemory = 32768) {
  nn::GpuInfo info;
  info.type = type;
  info.device_name = std::move(name);
  info.limits.maxComputeSharedMemorySize = sharedMemory;
  for (const Heap& heap : heaps) {
    auto& slot = info.memory_properties.memoryHeaps[info.memory_properties.memoryHeapCount++];
    slot.size = static_cast<VkDeviceSize>(heap.bytes);
    slot.flags = heap.flags;
  }
  return info;
}

// A device whose heaps are all device-local memory of the given sizes.
inline nn::GpuInfo gpu(int type, std::initializer_list<double> heapBytes) {
  std::vector<Heap> heaps;
  for (double bytes : heapBytes) heaps.push_back({bytes, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT});
  return gpuWithHeaps(type, heaps);
}

}  // namespace zenko::test
