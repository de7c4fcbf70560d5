#pragma once
// Run options of a network, shared by every layer it creates.

namespace nn {

class VkAllocator;

struct Option {
  Option();

  // Release intermediate blobs as soon as nothing downstream needs them.
  bool lightmode = true;
  // Threads for the parallel loops and oneDNN; defaults to the machine's cores.
  int num_threads;

  // Vulkan switches: used by the Vulkan backend only, kept by the CPU path.
  bool use_vulkan_compute = false;
  bool use_fp16_packed = true;
  bool use_fp16_storage = true;
  bool use_fp16_arithmetic = false;
  bool use_int8_storage = true;
  bool use_int8_arithmetic = false;
  bool use_packing_layout = true;
  VkAllocator* blob_vkallocator = nullptr;
  VkAllocator* workspace_vkallocator = nullptr;
  VkAllocator* staging_vkallocator = nullptr;
};

// Number of processors available to this process.
int get_cpu_count();

}  // namespace nn
