/*
 * Checks the JSON that describes Vulkan devices. For made-up device lists, describeGpus must give
 * exact text with keys in sorted order, heap sizes in MiB and default_index equal to chooseGpu's
 * pick. For the real lavapipe device, GpuListJson must add the same fields to an existing
 * document. That test points the loader at one driver file before its first GPU query and destroys
 * the instance afterwards.
 */
#include "ocr/engine/gpu_list_json.h"

#include <gtest/gtest.h>

#include "nn/vulkan/gpu.h"
#include "nn/vulkan/gpu_choice.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/nn/vulkan/made_up_gpus.h"

namespace zenko {
namespace {

using nlohmann::json;
using test::gpuWithHeaps;
// A double, so a heap of half a MiB reports 0.5 rather than 0.
constexpr double MiB = 1024.0 * 1024;

TEST(DescribeGpus, SerialisesEveryDeviceAndHeapWithSortedKeys) {
  // Each heap is given as its size in bytes and its flags; the JSON reports the flags as type.
  const std::vector<nn::GpuInfo> devices = {
      gpuWithHeaps(nn::kGpuIntegrated, {{1536 * MiB, 0}, {0.5 * MiB, 1}}, "igpu", 65536),
      gpuWithHeaps(nn::kGpuDiscrete, {{8192 * MiB, 1}, {256 * MiB, 2}, {3 * MiB, 3}, {MiB, 4}}, "dgpu", 49152),
  };
  const std::string typeNote = R"("0 = discrete gpu\r\n1 = integrated gpu\r\n2 = virtual gpu\r\n3 = cpu\r\n")";
  const std::string heapNote =
      R"("0 = share system memory\r\n1 = device local memory\r\n2 = multi instance memory\r\n")";
  const std::string expected =
      R"({"count":2,"default_index":1,"list":[)"
      R"({"device_name":"igpu","max_shared_memory_size":65536,"memoryHeapCount":2,"memoryHeapTotal":1536.5,)"
      R"("memoryHeaps":[{"size":1536.0,"type":0,"type_msg":"share system memory"},)"
      R"({"size":0.5,"type":1,"type_msg":"device local memory"}],)"
      R"("memory_heap_type_note":)" +
      heapNote + R"(,"type":1,"type_note":)" + typeNote +
      "},"
      R"({"device_name":"dgpu","max_shared_memory_size":49152,"memoryHeapCount":4,"memoryHeapTotal":8452.0,)"
      R"("memoryHeaps":[{"size":8192.0,"type":1,"type_msg":"device local memory"},)"
      R"({"size":256.0,"type":2,"type_msg":"multi instance memory"},)"
      R"({"size":3.0,"type":3,"type_msg":"??"},)"
      R"({"size":1.0,"type":4,"type_msg":"??"}],)"
      R"("memory_heap_type_note":)" +
      heapNote + R"(,"type":0,"type_note":)" + typeNote + "}]}";
  EXPECT_EQ(describeGpus(devices).dump(), expected);
}

TEST(DescribeGpus, NoDeviceGivesAnEmptyList) {
  // Compared as parsed JSON, so only the values matter here, not the text's order.
  EXPECT_EQ(describeGpus({}), json::parse(R"({"count":0,"default_index":-1,"list":[]})"));
}

TEST(DescribeGpus, DefaultIndexIsTheChoice) {
  const std::vector<nn::GpuInfo> devices = {
      test::gpu(nn::kGpuDiscrete, {4 * 1024 * MiB}),
      test::gpu(nn::kGpuDiscrete, {8 * 1024 * MiB}),
      test::gpu(nn::kGpuIntegrated, {16 * 1024 * MiB}),
  };
  const json doc = describeGpus(devices);
  // Index 1 is the 8 GiB discrete device, picked over the smaller discrete one and the larger
  // integrated one; checking against chooseGpu as well keeps the JSON and the choice in step.
  EXPECT_EQ(doc["default_index"], 1);
  EXPECT_EQ(doc["default_index"], nn::chooseGpu(devices));
}

TEST(GpuListJson, DescribesLavapipeOnThisMachine) {
  test::useOnlyVulkanDriver(test::kLavapipeDriver);
  json doc = {{"keep", "me"}};
  // The document is filled in place, and success is reported through the return value.
  ASSERT_TRUE(GpuListJson(doc));
  EXPECT_EQ(doc["keep"], "me") << "other keys of the document stay";
  EXPECT_EQ(doc["count"], 1);
  EXPECT_EQ(doc["default_index"], 0);
  ASSERT_EQ(doc["list"].size(), 1u);

  const nn::GpuInfo& info = nn::get_gpu_info(0);
  const json& device = doc["list"][0];
  EXPECT_EQ(device["type"], 3);
  // rfind from position 0 tests only for a prefix.
  EXPECT_EQ(device["device_name"].get<std::string>().rfind("llvmpipe", 0), 0u) << device.dump();
  EXPECT_EQ(device["max_shared_memory_size"], info.limits.maxComputeSharedMemorySize);
  ASSERT_GE(info.memory_properties.memoryHeapCount, 1u);
  EXPECT_EQ(device["memoryHeapCount"], info.memory_properties.memoryHeapCount);
  ASSERT_EQ(device["memoryHeaps"].size(), info.memory_properties.memoryHeapCount);
  double total = 0;
  for (std::uint32_t h = 0; h < info.memory_properties.memoryHeapCount; ++h) {
    const json& heap = device["memoryHeaps"][h];
    const double size = static_cast<double>(info.memory_properties.memoryHeaps[h].size) / MiB;
    EXPECT_GT(size, 0.0);
    // Exact equality holds because both sides divide the same byte count by the same MiB.
    EXPECT_EQ(heap["size"].get<double>(), size);
    EXPECT_EQ(heap["type"], info.memory_properties.memoryHeaps[h].flags);
    total += size;
  }
  EXPECT_EQ(device["memoryHeapTotal"].get<double>(), total);
  // The instance keeps the devices it found, so destroying it lets later tests in the process
  // start again from their own driver setting.
  nn::destroy_gpu_instance();
}

}  // namespace
}  // namespace zenko
