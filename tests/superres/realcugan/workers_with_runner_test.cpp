// The Real-CUGAN workers with the real runner on the nearest-enlargement
// fixture network: every PNG written is the input enlarged, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nn/vulkan/gpu.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/superres/realcugan/cugan_test_support.h"
#include "tests/superres/test_images.h"
#include "tests/superres/worker_pipeline.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

// Each input is written as a PNG, run through the Real-CUGAN pipeline, and compared exactly with a
// 2x nearest-neighbour resize of the same file as it reads back.
TEST(CuganWorkersWithRunner, EveryPngIsTheNearestEnlargement) {
  test::useOnlyVulkanDriver(test::kLavapipeDriver);
  test::RunnerSpec spec;
  // With no Vulkan device reported, the test uses the CPU runner, so it still runs on machines
  // without one.
  spec.device = nn::get_gpu_count() > 0 ? test::Device::GpuRaw : test::Device::Cpu;
  // Network 22 is the one the driver picks for noise 0 at scale 2.
  spec.uniqueid = 22;
  // A 64-pixel tile splits every input into several tiles. Sizes run from 37x90 (i = 0) to 117x46
  // (i = 4).
  spec.tilesize = 64;
  {
    auto runner = test::makeRunner(tools::CuganFixture::Nearest, spec);
    ASSERT_NE(runner, nullptr);
    test::TempDir dir;
    LoaderArgs load{2, {}, {}};
    for (int i = 0; i < 5; ++i) {
      const cv::Mat image = test::randomImage(37 + 20 * i, 90 - 11 * i, 3);
      load.input_files.push_back((dir / ("in" + std::to_string(i) + ".png")).string());
      ASSERT_TRUE(cv::imwrite(load.input_files.back(), image));
      load.output_files.push_back((dir / ("out" + std::to_string(i) + ".png")).string());
    }
    test::runPipeline(test::kCugan, *runner, load);
    for (size_t i = 0; i < load.input_files.size(); ++i) {
      // The expectation comes from the PNG as read back, not from `image`, so it starts from the
      // same bytes the loader decoded.
      const cv::Mat decoded = cv::imread(load.input_files[i], cv::IMREAD_COLOR);
      cv::Mat want;
      cv::resize(decoded, want, decoded.size() * 2, 0, 0, cv::INTER_NEAREST);
      // IMREAD_UNCHANGED keeps the written channel count and depth, so an extra channel or a
      // different depth fails the comparison. `<< i` names the image that failed.
      EXPECT_TRUE(test::identical(cv::imread(load.output_files[i], cv::IMREAD_UNCHANGED), want)) << i;
    }
  }
  // This runs after the block has closed, so the runner is destroyed before the GPU instance.
  nn::destroy_gpu_instance();
}

}  // namespace
}  // namespace zenko
