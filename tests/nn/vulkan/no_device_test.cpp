// Runs in its own executable: the loader is pointed at a missing driver
// before the process's first GPU query.
#include <gtest/gtest.h>

#include <stdexcept>

#include "nn/net.h"
#include "nn/vulkan/gpu.h"
#include "tools/nn_fixture_writer.h"
#include "tests/nn/vulkan/single_driver_test.h"

namespace nn {
namespace {

using NoVulkanDriverTest = zenko::test::SingleDriverTest<zenko::test::kMissingDriver>;

// With no driver, each GPU query must report absence rather than crash. Creation gives -1, there
// is no instance, no device, and no default index. Info for index 0 throws out_of_range, and
// destroying with no instance leaves the count at 0.
TEST_F(NoVulkanDriverTest, ThereIsNoDevice) {
  EXPECT_EQ(create_gpu_instance(), -1);
  EXPECT_EQ(get_gpu_instance(), VK_NULL_HANDLE);
  EXPECT_EQ(get_gpu_count(), 0);
  EXPECT_EQ(get_gpu_device(0), nullptr);
  EXPECT_THROW(get_gpu_info(0), std::out_of_range);
  EXPECT_EQ(get_default_gpu_index(), -1);
  destroy_gpu_instance();  // harmless without an instance
  EXPECT_EQ(get_gpu_count(), 0);
}

// use_vulkan_compute and device 0 are set, yet no device exists, so the layer must fall back to
// the CPU and still compute.
TEST_F(NoVulkanDriverTest, NetworkBoundToAMissingDeviceRunsOnTheCpu) {
  zenko::tools::NetWriter w;
  w.layer("Input", "data", {}, {"in"});
  w.layer("Convolution", "conv", {"in"}, {"out"}, {{0, 1}, {1, 1}, {6, 1}});
  w.weights({2.f});
  Net net;
  net.opt.use_vulkan_compute = true;
  net.set_vulkan_device(0);
  EXPECT_EQ(net.vulkan_device(), nullptr);
  ASSERT_EQ(net.load_param_mem(w.param_text().c_str()), 0);
  ASSERT_GT(net.load_model(w.model_bytes().data(), w.model_bytes().size()), 0u);
  // Index 0 is the Input layer; index 1 is the Convolution.
  EXPECT_FALSE(net.layers()[1]->support_vulkan);
  Mat in(3, 2, 1);
  in.fill(1.5f);
  Extractor ex = net.create_extractor();
  ex.input("in", in);
  Mat out;
  ASSERT_EQ(ex.extract("out", out), 0);
  // A 1×1 kernel, one output, the single weight 2 and no bias term set: each of the six 1.5 inputs
  // becomes 3.
  for (int i = 0; i < 6; i++) EXPECT_EQ(out[i], 3.f);
}

}  // namespace
}  // namespace nn
