// Runs in its own executable: the loader is pointed at a missing driver
// before the process's first GPU query.
#include <gtest/gtest.h>

#include "engine/quorix_engine.h"
#include "nn/vulkan/gpu.h"
#include "tests/engine/fake_engine_components.h"
#include "tests/nn/vulkan/vulkan_test_env.h"

namespace zenko {
namespace {

TEST(QuoQuorixWithoutVulkan, RunSlotsFailBeforeTouchingAnythingAndSayNothing) {
  test::useOnlyVulkanDriver(test::kMissingDriver);
  test::TempDir dir;
  const std::u16string out = utf8ToWide((dir / "out.png").c_str());
  for (int type : {kImageModelPack, kStyleModelPack, kRealCuganPack, kRealEsrganPack}) {
    test::FakeComponents fakes;
    QuoQuorix engine(fakes.components());
    ASSERT_TRUE(engine.init(type, u"model.pack", u""));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine.runImageModel(u"in.png", out.c_str()), kReplyFailure) << type;
    EXPECT_EQ(engine.runStyleModel(u"in.png", 1, out.c_str()), kReplyFailure) << type;
    EXPECT_EQ(engine.runRealCugan(u"in.png", 2, true, out.c_str()), kReplyFailure) << type;
    EXPECT_EQ(engine.runRealEsrgan(u"in.png", 4, u"realesr-animevideov3", out.c_str()), kReplyFailure) << type;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << type;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << type;
    EXPECT_EQ(fakes.callCount(), 0) << type;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
  nn::destroy_gpu_instance();
}

}  // namespace
}  // namespace zenko
