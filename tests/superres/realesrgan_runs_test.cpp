// Real-ESRGAN jobs from end to end with the real runner and the fixture
// networks on lavapipe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "nn/vulkan/gpu.h"
#include "superres/realesrgan/realesrgan_main.h"
#include "superres/task_queues.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/superres/driver_fixture.h"
#include "tests/superres/test_images.h"
#include "tests/support/temp_dir.h"
#include "tools/esrgan_fixtures.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::Outcome;

// The suite restricts the Vulkan instance to lavapipe and destroys the GPU instance afterwards.
// Each test writes a pack from the ESRGAN fixture table and an 8x6 random image.
class RealEsrganRuns : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::useOnlyVulkanDriver(test::kLavapipeDriver); }
  static void TearDownTestSuite() { nn::destroy_gpu_instance(); }

  void SetUp() override {
    ASSERT_TRUE(tools::writeStylePack(pack_, tools::esrganModelTable(), false));
    ASSERT_TRUE(cv::imwrite(in_, test::randomImage(8, 6, 3)));
    // Expected outputs are built from the decoded file, not from the Mat that was written.
    decoded_ = cv::imread(in_, cv::IMREAD_COLOR);
  }
  void TearDown() override {
    // Even runs where an image fails must leave both queues empty.
    EXPECT_EQ(esrgan_proc_queue.size(), 0u);
    EXPECT_EQ(esrgan_save_queue.size(), 0u);
  }

  Outcome run(const std::string& in, const std::string& out, const std::string& model, int scale) {
    // argc 0 and a null argv mean no options are parsed. No seams are passed, so the driver uses
    // its default devices and runner.
    return test::captured([&] { return realesrgan_main(0, nullptr, in, out, pack_, model, scale, {0}, 0); });
  }

  test::TempDir dir_;
  const std::string pack_ = (dir_ / "esrgan.pack").string();
  const std::string in_ = (dir_ / "in.png").string();
  cv::Mat decoded_;
};

TEST_F(RealEsrganRuns, EachModelNameAndScaleRunsItsNetwork) {
  struct Case {
    const char* model;
    int scale;
    test::Offsets offsets;
  };
  const Case cases[] = {{"realesr-animevideov3", 2, {}},
                        {"realesr-animevideov3", 3, {}},
                        {"realesr-animevideov3", 4, {}},
                        {"REALESR-ANIMEVIDEOV3", 4, test::kEsrganOffsets},
                        {"realesrgan-x4plus", 4, test::kEsrganOffsets}};
  for (const Case& c : cases) {
    const std::string name = std::string(c.model) + " x" + std::to_string(c.scale);
    // Each case writes its own file, named after its model and scale, so no case overwrites
    // another's output.
    const std::string out = (dir_ / (name + ".png")).string();
    const Outcome outcome = run(in_, out, c.model, c.scale);
    EXPECT_EQ(outcome.result, 0) << name;
    EXPECT_EQ(outcome.out, "") << name;
    // IMREAD_UNCHANGED also checks the channel count of the written file.
    EXPECT_TRUE(test::identical(cv::imread(out, cv::IMREAD_UNCHANGED), test::enlarged(decoded_, c.scale, c.offsets)))
        << name;
  }
}

// Entry 34 enlarges by 4: asked for 2, the runner refuses the image and the
// run goes on.
TEST_F(RealEsrganRuns, AScaleTheNetworkDoesNotHaveWritesNothing) {
  const std::string out = (dir_ / "x2.png").string();
  const Outcome outcome = run(in_, out, "realesrgan-x4plus", 2);
  // The driver still returns 0: the failure is reported per image on stderr, and no output file is
  // written.
  EXPECT_EQ(outcome.result, 0);
  EXPECT_NE(outcome.err.find("process image " + in_ + " failed\n"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(RealEsrganRuns, FolderToFolder) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "out");
  // Three input formats; every output is a .png with the same stem.
  const std::vector<std::string> names = {"a.png", "b.jpg", "c.webp"};
  for (const std::string& name : names) ASSERT_TRUE(cv::imwrite((dir_ / "in" / name).string(), decoded_));
  const Outcome outcome = run((dir_ / "in").string(), (dir_ / "out").string(), "realesr-animevideov3", 3);
  EXPECT_EQ(outcome.result, 0);
  for (const std::string& name : names) {
    // The stems are the single first letter of each name.
    const std::string stem = name.substr(0, 1);
    // Expected images are built from each input as re-read, since the jpg copy is lossy and no
    // longer equals decoded_.
    const cv::Mat input = cv::imread((dir_ / "in" / name).string(), cv::IMREAD_COLOR);
    EXPECT_TRUE(test::identical(cv::imread((dir_ / "out" / (stem + ".png")).string()), test::enlarged(input, 3)))
        << name;
  }
}

}  // namespace
}  // namespace zenko
