// Runs in its own executable: the loader is pointed at a missing driver
// before the process's first GPU query.
#include <gtest/gtest.h>

#include "nn/vulkan/gpu.h"
#include "nn/vulkan/gpu_choice.h"
#include "ocr/engine/gpu_list_json.h"
#include "tests/nn/vulkan/vulkan_test_env.h"

namespace zenko {
namespace {

TEST(GpuWithoutVulkanDriver, NoChoiceAndAnEmptyList) {
  test::useOnlyVulkanDriver(test::kMissingDriver);
  EXPECT_EQ(nn::chooseGpu(), -1);
  nlohmann::json doc;
  ASSERT_TRUE(GpuListJson(doc));
  EXPECT_EQ(doc, nlohmann::json::parse(R"({"count":0,"default_index":-1,"list":[]})"));
  nn::destroy_gpu_instance();
}

}  // namespace
}  // namespace zenko
