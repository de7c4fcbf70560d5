// Our own feature network (engine/imghash/imghash_net.txt) as the build packs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/imghash/img_hash.h"
#include "engine/imghash/warmup_feature.h"
#include "host/util/text_encoding.h"
#include "host/warmup/warmup_image.h"
#include "nn/vulkan/gpu.h"
#include "tests/engine/imghash/img_hash_pack.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using Feature = std::vector<float>;

const std::string kPhotos = "/usr/share/backgrounds/mate/nature/";

bool loadOurPack(ImgHash& engine, int gpu) {
  engine.setGpu(gpu);
  return engine.loadModel(utf8ToWide(test::ourPack().c_str()).c_str());
}

Feature warmUpFeature(ImgHash& engine) {
  const std::optional<WarmUpPixels> pixels = decodeWarmUpImage();
  EXPECT_TRUE(pixels);
  if (!pixels) return {};
  const KestrelMat record = pixels->record();
  Feature feature(1024);
  EXPECT_TRUE(engine.featureOfPixels(&record, feature.data()));
  return feature;
}

TEST(ImgHashNetwork, ReproducesTheWarmUpReference) {
  // Fails after a change of the network: remake the reference with
  // tools/imghash_reference (see README).
  ImgHash engine;
  ASSERT_TRUE(loadOurPack(engine, -1));
  const Feature feature = warmUpFeature(engine);
  ASSERT_EQ(kWarmUpFeatureSize, 4096u);
  Feature reference(1024);
  std::memcpy(reference.data(), kWarmUpFeature, kWarmUpFeatureSize);
  // Made with another processor's kernels the network's sums come in another
  // order: 3e-8 apart with oneDNN held to SSE4.1; 1e-4 is room for any order.
  for (int i = 0; i < 1024; ++i) ASSERT_NEAR(feature[i], reference[i], 1e-4f) << "value " << i;
}

TEST(ImgHashNetwork, AReencodedSmallerCopyScoresWellAboveUnrelatedPictures) {
  test::TempDir dir;
  ImgHash engine;
  ASSERT_TRUE(loadOurPack(engine, -1));
  const std::vector<std::string> names = {"Aqua", "Dune", "GreenMeadow", "LadyBird", "Wood", "YellowFlower", "Storm"};
  std::map<std::string, Feature> originals;
  for (const std::string& name : names) {
    Feature feature(1024);
    ASSERT_TRUE(engine.featureOfFile((kPhotos + name + ".jpg").c_str(), feature.data())) << name;
    originals[name] = feature;
  }
  for (const std::string& name : names) {
    const cv::Mat photo = cv::imread(kPhotos + name + ".jpg");
    cv::Mat smaller;
    cv::resize(photo, smaller, cv::Size(), 0.9, 0.9, cv::INTER_AREA);
    const auto copy = dir / (name + "-copy.jpg");
    ASSERT_TRUE(cv::imwrite(copy.string(), smaller, {cv::IMWRITE_JPEG_QUALITY, 70}));
    Feature feature(1024);
    ASSERT_TRUE(engine.featureOfFile(copy.c_str(), feature.data()));
    const float same = engine.similarity(originals[name].data(), feature.data());
    float closestOther = -1;
    for (const std::string& other : names) {
      if (other != name)
        closestOther = std::max(closestOther, engine.similarity(originals[other].data(), feature.data()));
    }
    std::printf("%-12s copy %.4f, closest other %.4f\n", name.c_str(), same, closestOther);
    EXPECT_GT(same, 0.99f) << name;
    EXPECT_GT(same - closestOther, 0.2f) << name;
  }
}

TEST(ImgHashNetwork, LavapipeGivesTheCpuFeature) {
  test::useOnlyVulkanDriver(test::kLavapipeDriver);
  if (nn::get_gpu_count() == 0) GTEST_SKIP() << "no Vulkan device";
  {
    ImgHash cpu;
    ImgHash gpu;
    ASSERT_TRUE(loadOurPack(cpu, -1));
    ASSERT_TRUE(loadOurPack(gpu, 0));
    const Feature a = warmUpFeature(cpu);
    const Feature b = warmUpFeature(gpu);
    ASSERT_EQ(a.size(), b.size());
    // The device may store blobs in half precision.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 2e-3f * (1 + std::abs(a[i]))) << "value " << i;
    EXPECT_GT(cpu.similarity(a.data(), b.data()), 0.9999f);
  }
  // The driver's own allocations go with the instance.
  nn::destroy_gpu_instance();
}

}  // namespace
}  // namespace zenko
