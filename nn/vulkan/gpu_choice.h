#pragma once
// The Vulkan device the engines use by default.
#include <span>
#include <vector>

#include "nn/vulkan/gpu_info.h"

namespace nn {

// Copies of the facts of every Vulkan device, in device-index order; empty
// without Vulkan. Creates the GPU instance on first use.
std::vector<GpuInfo> listGpus();

// The sum of the device's memory heap sizes, bytes.
double gpuHeapBytes(const GpuInfo& device);

// The preferred device of `devices`: the most capable type (discrete, then
// integrated, virtual, CPU), and within a type the most heap memory, the
// lower index on a tie. -1 for an empty list.
int chooseGpu(std::span<const GpuInfo> devices);

// The preferred device of this machine; -1 when it has none.
int chooseGpu();

// The device the engines run on unless told otherwise: chooseGpu's pick,
// except that a device of type CPU (a software rasteriser, far slower than
// the CPU backend) gives -1, the CPU backend. An explicit index still
// selects such a device.
int defaultDevice(std::span<const GpuInfo> devices);
int defaultDevice();

}  // namespace nn
