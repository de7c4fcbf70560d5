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
constexpr double GiB = 1024.0 * 1024 * 1024;
constexpr int D = nn::kGpuDiscrete, I = nn::kGpuIntegrated, V = nn::kGpuVirtual, C = nn::kGpuCpu;

TEST(ChooseGpu, PrefersTheBetterTypeThenMoreHeapMemoryThenTheLowerIndex) {
  const struct {
    const char* name;
    std::vector<nn::GpuInfo> devices;
    int expected;
  } cases[] = {
      {"no device", {}, -1},
      {"one CPU-type device is still chosen", {gpu(C, {16 * GiB})}, 0},
      {"integrated first, discrete second", {gpu(I, {2 * GiB}), gpu(D, {4 * GiB})}, 1},
      {"discrete 8 GiB after 4 GiB", {gpu(D, {4 * GiB}), gpu(D, {8 * GiB})}, 1},
      {"discrete 8 GiB before 4 GiB", {gpu(D, {8 * GiB}), gpu(D, {4 * GiB})}, 0},
      {"equal memory: the lower index", {gpu(D, {4 * GiB}), gpu(D, {4 * GiB})}, 0},
      {"all heaps count", {gpu(D, {5 * GiB}), gpu(D, {3 * GiB, 3 * GiB})}, 1},
      {"type beats memory", {gpu(C, {64 * GiB}), gpu(V, {1 * GiB}), gpu(I, {2 * GiB})}, 2},
      {"virtual beats CPU", {gpu(C, {8 * GiB}), gpu(V, {1 * GiB})}, 1},
      {"a better type with no heaps", {gpu(I, {2 * GiB}), gpu(D, {})}, 1},
      {"a worse type later with more memory",
       {gpu(I, {1 * GiB}), gpu(D, {1 * GiB}), gpu(I, {32 * GiB}), gpu(D, {2 * GiB})},
       3},
  };
  for (const auto& c : cases) EXPECT_EQ(nn::chooseGpu(c.devices), c.expected) << c.name;
}

TEST(DefaultDevice, IsTheChosenOneUnlessItIsASoftwareRasteriser) {
  const struct {
    const char* name;
    std::vector<nn::GpuInfo> devices;
    int expected;
  } cases[] = {
      {"no device", {}, -1},
      {"only a CPU-type device", {gpu(C, {2 * GiB})}, -1},
      {"a discrete GPU beside it", {gpu(C, {8 * GiB}), gpu(D, {1 * GiB})}, 1},
      {"an integrated GPU", {gpu(I, {1 * GiB})}, 0},
      {"a virtual GPU after the CPU-type one", {gpu(C, {4 * GiB}), gpu(V, {1 * GiB})}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(nn::defaultDevice(c.devices), c.expected) << c.name;
}

TEST(GpuHeapBytes, SumsEveryHeap) {
  EXPECT_EQ(nn::gpuHeapBytes(gpu(D, {})), 0.0);
  EXPECT_EQ(nn::gpuHeapBytes(gpu(D, {1 * GiB, 512.0, 3 * GiB})), 4 * GiB + 512);
}

TEST(ChooseGpuOnThisMachine, PicksLavapipe) {
  test::useOnlyVulkanDriver(test::kLavapipeDriver);
  EXPECT_EQ(nn::listGpus().size(), 1u);
  EXPECT_EQ(nn::chooseGpu(), 0);
  EXPECT_EQ(nn::defaultDevice(), -1) << "lavapipe is a software rasteriser";
  nn::destroy_gpu_instance();
}

}  // namespace
}  // namespace zenko
