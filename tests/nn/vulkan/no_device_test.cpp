// Runs in its own executable: the loader is pointed at a missing driver
// before the process's first GPU query.
#include <gtest/gtest.h>

#include <stdexcept>

#include "nn/vulkan/gpu.h"
#include "tests/nn/vulkan/vulkan_test_env.h"

namespace nn {
namespace {

class NoVulkanDriverTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { zenko::test::useOnlyVulkanDriver(zenko::test::kMissingDriver); }
  static void TearDownTestSuite() { destroy_gpu_instance(); }
};

TEST_F(NoVulkanDriverTest, ThereIsNoDevice) {
  EXPECT_EQ(create_gpu_instance(), -1);
  EXPECT_EQ(get_gpu_instance(), VK_NULL_HANDLE);
  EXPECT_EQ(get_gpu_count(), 0);
  EXPECT_EQ(get_gpu_device(0), nullptr);
  EXPECT_THROW(get_gpu_info(0), std::out_of_range);
  destroy_gpu_instance();  // harmless without an instance
  EXPECT_EQ(get_gpu_count(), 0);
}

}  // namespace
}  // namespace nn
