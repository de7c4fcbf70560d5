#pragma once
// The process's Vulkan instance and its devices. Every function is
// thread-safe. The instance is made on first use (or by
// create_gpu_instance); a machine without the Vulkan loader or a working
// driver simply has no device.
#include "nn/vulkan/gpu_info.h"
#include "nn/vulkan/vulkan_api.h"
#include "nn/vulkan/vulkan_device.h"

namespace nn {

// Makes the instance and lists its devices unless that was done already.
// 0 when an instance exists, -1 when none could be made.
int create_gpu_instance();

// Destroys every logical device and the instance. References and pointers
// obtained before are invalid afterwards; a later call makes a new instance.
void destroy_gpu_instance();

// The number of physical devices; 0 without Vulkan.
int get_gpu_count();

// The device used when none is named: the most capable type (discrete, then
// integrated, virtual, CPU), the lower index among equals; -1 without a device.
int get_default_gpu_index();

// The facts of device `device_index`; throws std::out_of_range for an index
// outside [0, get_gpu_count()).
const GpuInfo& get_gpu_info(int device_index = 0);

// The logical device of `device_index`, made on first use; null for an
// index out of range or a device that cannot be created.
VulkanDevice* get_gpu_device(int device_index = 0);

// Tests only: from now on, fitting a network's options to any device also
// turns 16-bit or 8-bit storage off, as if the device lacked it, so one
// device serves every storage path. (false, false) ends it.
void hide_storage_features_for_testing(bool fp16, bool int8);

// The instance and its function table, for code that needs instance-level
// calls; null handle when there is no instance.
VkInstance get_gpu_instance();
const VulkanInstanceApi& get_vulkan_instance_api();

}  // namespace nn
