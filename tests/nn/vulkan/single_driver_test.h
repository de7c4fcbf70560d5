#pragma once
// A test suite that sees only one Vulkan driver and gives the GPU instance back
// when it ends, so that the next suite finds the devices afresh.
#include <gtest/gtest.h>

#include "nn/vulkan/gpu.h"
#include "tests/nn/vulkan/vulkan_test_env.h"

namespace zenko::test {

template <const char* Driver>
class SingleDriverTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { useOnlyVulkanDriver(Driver); }
  static void TearDownTestSuite() { nn::destroy_gpu_instance(); }
};

}  // namespace zenko::test
