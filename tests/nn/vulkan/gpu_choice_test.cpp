/*
 * Checks the GPU choice on made-up device records and on the machine's one lavapipe device. The
 * table test shows that chooseGpu ranks by type first (discrete, then integrated, then virtual,
 * then CPU type) and then by total heap size, with ties going to the lower index. It also shows
 * that defaultDevice returns the same index, except -1 when the chosen device is CPU type.
 * gpuHeapBytes supplies the heap total used in that ranking.
 */
#include "nn/vulkan/gpu_choice.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "nn/vulkan/gpu.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/nn/vulkan/made_up_gpus.h"

namespace zenko {
namespace {

using test::gpu;
// A double, because the gpu() helper takes heap sizes as doubles.
constexpr double GiB = 1024.0 * 1024 * 1024;
// Short names so each row of the case table stays readable.
constexpr int D = nn::kGpuDiscrete, I = nn::kGpuIntegrated, V = nn::kGpuVirtual, C = nn::kGpuCpu;

// The default device is the chosen one unless that is a software
// rasteriser (type CPU): then the CPU backend, -1.
TEST(GpuChoice, PrefersTheBetterTypeThenMoreHeapAndByDefaultNoSoftwareRasteriser) {
  // Each row gives a device list, the index chooseGpu must return and the index defaultDevice must
  // return; -1 means none or the CPU backend.
  const struct {
    const char* name;
    std::vector<nn::GpuInfo> devices;
    int chosen, default_device;
  } cases[] = {
      {"no device", {}, -1, -1},
      {"one CPU-type device is still chosen", {gpu(C, {16 * GiB})}, 0, -1},
      {"integrated first, discrete second", {gpu(I, {2 * GiB}), gpu(D, {4 * GiB})}, 1, 1},
      {"discrete 8 GiB after 4 GiB", {gpu(D, {4 * GiB}), gpu(D, {8 * GiB})}, 1, 1},
      {"discrete 8 GiB before 4 GiB", {gpu(D, {8 * GiB}), gpu(D, {4 * GiB})}, 0, 0},
      {"equal memory: the lower index", {gpu(D, {4 * GiB}), gpu(D, {4 * GiB})}, 0, 0},
      {"all heaps count", {gpu(D, {5 * GiB}), gpu(D, {3 * GiB, 3 * GiB})}, 1, 1},
      {"type beats memory", {gpu(C, {64 * GiB}), gpu(V, {1 * GiB}), gpu(I, {2 * GiB})}, 2, 2},
      {"virtual beats CPU", {gpu(C, {8 * GiB}), gpu(V, {1 * GiB})}, 1, 1},
      {"a discrete GPU beside a CPU-type one", {gpu(C, {8 * GiB}), gpu(D, {1 * GiB})}, 1, 1},
      {"an integrated GPU alone", {gpu(I, {1 * GiB})}, 0, 0},
      {"a better type with no heaps", {gpu(I, {2 * GiB}), gpu(D, {})}, 1, 1},
      {"a worse type later with more memory",
       {gpu(I, {1 * GiB}), gpu(D, {1 * GiB}), gpu(I, {32 * GiB}), gpu(D, {2 * GiB})},
       3,
       3},
  };
  // Both functions are checked on the same list, so each row also shows where the two differ (the
  // CPU-type rows).
  for (const auto& c : cases) {
    EXPECT_EQ(nn::chooseGpu(c.devices), c.chosen) << c.name;
    EXPECT_EQ(nn::defaultDevice(c.devices), c.default_device) << c.name;
  }
}

TEST(GpuHeapBytes, SumsEveryHeap) {
  EXPECT_EQ(nn::gpuHeapBytes(gpu(D, {})), 0.0);
  // 1 GiB + 512 bytes + 3 GiB gives 4 GiB + 512; an empty heap list sums to 0.
  EXPECT_EQ(nn::gpuHeapBytes(gpu(D, {1 * GiB, 512.0, 3 * GiB})), 4 * GiB + 512);
}

// Restricted to the lavapipe driver, so exactly one device is listed. The instance is destroyed at
// the end so later tests build their own.
TEST(ChooseGpuOnThisMachine, PicksLavapipe) {
  test::useOnlyVulkanDriver(test::kLavapipeDriver);
  EXPECT_EQ(nn::listGpus().size(), 1u);
  EXPECT_EQ(nn::chooseGpu(), 0);
  EXPECT_EQ(nn::defaultDevice(), -1) << "lavapipe is a software rasteriser";
  nn::destroy_gpu_instance();
}

}  // namespace
}  // namespace zenko
