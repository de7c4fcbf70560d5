#include "ocr/engine/gpu_list_json.h"

#include <algorithm>

#include "nn/vulkan/gpu_choice.h"

namespace zenko {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

const char* heapTypeMessage(std::uint32_t flags) {
  switch (flags) {
    case 0:
      return "share system memory";
    case VK_MEMORY_HEAP_DEVICE_LOCAL_BIT:
      return "device local memory";
    case VK_MEMORY_HEAP_MULTI_INSTANCE_BIT:
      return "multi instance memory";
    default:
      return "??";
  }
}

nlohmann::json describeDevice(const nn::GpuInfo& device) {
  const VkPhysicalDeviceMemoryProperties& memory = device.memory_properties;
  const std::uint32_t heapCount = std::min<std::uint32_t>(memory.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
  nlohmann::json heaps = nlohmann::json::array();
  double totalMiB = 0;
  for (std::uint32_t h = 0; h < heapCount; ++h) {
    const double sizeMiB = static_cast<double>(memory.memoryHeaps[h].size) / kMiB;
    const std::uint32_t flags = memory.memoryHeaps[h].flags;
    heaps.push_back({{"size", sizeMiB}, {"type", flags}, {"type_msg", heapTypeMessage(flags)}});
    totalMiB += sizeMiB;
  }
  return {
      {"type", device.type},
      {"type_note", "0 = discrete gpu\r\n1 = integrated gpu\r\n2 = virtual gpu\r\n3 = cpu\r\n"},
      {"memory_heap_type_note", "0 = share system memory\r\n1 = device local memory\r\n2 = multi instance memory\r\n"},
      {"device_name", device.device_name},
      {"max_shared_memory_size", device.max_shared_memory_size()},
      {"memoryHeapCount", heapCount},
      {"memoryHeaps", std::move(heaps)},
      {"memoryHeapTotal", totalMiB},
  };
}

}  // namespace

nlohmann::json describeGpus(std::span<const nn::GpuInfo> devices) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& device : devices) list.push_back(describeDevice(device));
  return {
      {"count", static_cast<int>(devices.size())},
      {"default_index", nn::chooseGpu(devices)},
      {"list", std::move(list)},
  };
}

bool GpuListJson(nlohmann::json& doc) {
  const nlohmann::json described = describeGpus(nn::listGpus());
  for (const auto& [key, value] : described.items()) doc[key] = value;
  return true;
}

}  // namespace zenko
