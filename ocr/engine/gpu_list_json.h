#pragma once
// The GPU list handed to clients: every Vulkan device with its type, name,
// shared-memory size and memory heaps, and the default choice.
#include <nlohmann/json.hpp>
#include <span>

#include "nn/vulkan/gpu_info.h"

namespace zenko {

// {"count", "default_index", "list"} for `devices`.
nlohmann::json describeGpus(std::span<const nn::GpuInfo> devices);

// Sets "count", "default_index" and "list" in `doc` for this machine's
// devices; always true.
bool GpuListJson(nlohmann::json& doc);

}  // namespace zenko
