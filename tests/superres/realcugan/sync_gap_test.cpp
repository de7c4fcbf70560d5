// Sync-gap runs on the gap fixture network: "gap0" ... "gap3" are global
// averages, and "out0" is the nearest enlargement plus weight x gap3.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "nn/vulkan/gpu.h"
#include "nn/vulkan/vk_compute.h"
#include "superres/realcugan/real_cugan.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/superres/realcugan/cugan_test_support.h"
#include "tests/superres/test_images.h"
#include "tests/support/temp_dir.h"
#include "tools/image_model_fixtures.h"
#include "tools/upscaler_fixtures.h"

namespace zenko {
namespace {

using test::Device;
using test::identical;
using test::randomImage4;
using test::RunnerSpec;
using test::upscale;

class SyncGapTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::useOnlyVulkanDriver(test::kLavapipeDriver);
    dir_ = new test::TempDir;
    ASSERT_TRUE(tools::writeCuganGapPack(*dir_ / "silent.pack", 0.f));
    ASSERT_TRUE(tools::writeCuganGapPack(*dir_ / "loud.pack", kWeight));
  }
  static void TearDownTestSuite() {
    delete dir_;
    nn::destroy_gpu_instance();
  }

  static std::vector<Device> devices() {
    std::vector<Device> d{Device::Cpu};
    if (nn::get_gpu_count() > 0) d.push_back(Device::GpuRaw);
    return d;
  }

  // The runner's output (all channels) for a gap pack.
  static cv::Mat run(const char* pack, RunnerSpec spec, const cv::Mat& image, int* rc = nullptr) {
    auto runner = test::makeRunner(*dir_ / pack, 2, 18, spec);
    EXPECT_NE(runner, nullptr);
    if (!runner) return {};
    return upscale(*runner, image, 2, rc);
  }

  static constexpr float kWeight = 0.5f;
  static test::TempDir* dir_;
};

test::TempDir* SyncGapTest::dir_ = nullptr;

std::string name(Device device, int mode, int tile, bool tta, int channels) {
  return std::string(test::deviceName(device)) + " mode " + std::to_string(mode) + " tile " + std::to_string(tile) +
         (tta ? " tta " : " ") + std::to_string(channels) + "ch";
}

using Rgb = std::array<double, 3>;

// A blob's values in storage order, without the channel gaps.
std::vector<double> valuesOf(const nn::Mat& m) {
  std::vector<double> v;
  for (int q = 0; q < m.c; ++q) {
    const float* p = m.channel(q);
    for (int i = 0; i < m.w * m.h * m.d; ++i) v.push_back(p[i]);
  }
  return v;
}
std::vector<double> valuesOf(const nn::VkMat& blob) {
  nn::VkCompute cmd(blob.allocator->vkdev());
  nn::Mat host;
  if (cmd.record_download(blob, host, nn::Option()) != 0 || cmd.submit_and_wait() != 0) return {};
  return valuesOf(host);
}

// The fixture's gap blob `name` of one tile, per plane R, G, B; a pass fed
// synchronised means uses them in place of the tile's own earlier blobs.
using Fed = std::map<std::string, Rgb>;
Rgb fixtureGap(const cv::Mat& image, const TileRect& t, const std::string& name, const Fed& fed) {
  if (auto it = fed.find(name); it != fed.end()) return it->second;
  const auto gap = [&](const char* earlier) { return fixtureGap(image, t, earlier, fed); };
  Rgb g{};
  if (name == "gap0") test::tileMeans(image, t, nullptr, g.data());
  if (name == "gap1") test::tileMeans(image, t, gap("gap0").data(), g.data());
  for (int q = 0; q < 3; ++q) {
    if (name == "gap2") g[q] = 2 * gap("gap1")[q];
    if (name == "gap3") g[q] = gap("gap2")[q] + gap("gap0")[q];
  }
  return g;
}

// The blob under every key of `name` in the grid, when all share one
// buffer; empty otherwise.
template <typename Blob>
Blob sharedBlob(const GapFeatureCache& cache, cv::Size grid, int transforms, const std::string& name) {
  Blob first;
  for (int yi = 0; yi < grid.height; ++yi)
    for (int xi = 0; xi < grid.width; ++xi)
      for (int ti = 0; ti < transforms; ++ti) {
        Blob stored;
        if (!cache.find(GapFeatureCache::key_for(yi, xi, ti, name), stored)) return Blob();
        if (first.empty()) first = stored;
        if (stored.data != first.data) return Blob();
      }
  return first;
}

TEST_F(SyncGapTest, EveryKeyHoldsOneMeanOfTheTilesOwnBlobs) {
  struct Case {
    cv::Size size;
    int tile;
    int mode;
    cv::Size grid;  // the final pass's
  } cases[] = {
      {{90, 60}, 32, 1, {3, 2}},  // gap k's pass fed the means of gaps 0..k-1
      {{90, 60}, 32, 2, {3, 2}},
      {{1000, 100}, 400, 3, {3, 1}},  // ten samples in row 0
      {{128, 128}, 32, 3, {4, 4}},    // one sample feeds sixteen tiles
  };
  for (Device device : devices())
    for (const Case& c : cases)
      for (bool tta : {false, true}) {
        // Gradients across and down, so every tile's gaps differ.
        cv::Mat image(c.size, CV_8UC3);
        for (int y = 0; y < image.rows; ++y)
          for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(x * 200 / image.cols, y * 200 / image.rows, (x + y) * 100 / (image.cols + image.rows));
        RunnerSpec spec;
        spec.device = device;
        spec.tilesize = c.tile;
        spec.syncgap = c.mode;
        spec.tta = tta;
        auto runner = test::makeRunner(*dir_ / "loud.pack", 2, 18, spec);
        ASSERT_NE(runner, nullptr);
        const nn::VulkanDevice* vkdev =
            device == Device::Cpu ? nullptr : nn::get_gpu_device(nn::get_default_gpu_index());
        const int in_use = vkdev ? vkdev->allocators_in_use() : 0;
        // Relative: 16-bit storage on the device, float sums over the tile.
        const double precision = vkdev ? 2e-3 : 1e-4;
        const auto near = [&](double v, double want) {
          return std::fabs(v - want) <= precision * std::max(1.0, std::fabs(want));
        };
        const int transforms = tta ? 8 : 1;
        const std::vector<TileRect> tiles = test::gapTiles(c.size.width, c.size.height, c.mode, c.tile, 18);
        const std::string what = name(device, c.mode, c.tile, tta, 3);
        Fed means;  // read back after each synchronisation
        std::vector<nn::Mat> held;
        std::vector<nn::VkMat> held_on_device;

        runner->after_gap_sync = [&](const std::string& gap, const std::vector<nn::Mat>& blobs,
                                     const GapFeatureCache& cache) {
          if (vkdev) {
            EXPECT_GE(vkdev->allocators_in_use(), in_use + 2) << what;
          }
          ASSERT_EQ(blobs.size(), tiles.size() * transforms) << what << " " << gap;
          Rgb mean{};
          for (size_t i = 0; i < blobs.size(); ++i) {
            const std::vector<double> v = valuesOf(blobs[i]);
            ASSERT_EQ(v.size(), 3u);
            const Rgb own = fixtureGap(image, tiles[i / transforms], gap, c.mode == 1 ? means : Fed{});
            for (int q = 0; q < 3; ++q) {
              EXPECT_PRED2(near, v[q], own[q]) << what << " " << gap << " blob " << i;
              mean[q] += v[q] / blobs.size();
            }
          }
          // Every key of the final grid shares one buffer, holding the mean.
          std::vector<double> stored;
          if (vkdev) {
            held_on_device.push_back(sharedBlob<nn::VkMat>(cache, c.grid, transforms, gap));
            ASSERT_FALSE(held_on_device.back().empty()) << what << " " << gap;
            stored = valuesOf(held_on_device.back());
          } else {
            held.push_back(sharedBlob<nn::Mat>(cache, c.grid, transforms, gap));
            ASSERT_FALSE(held.back().empty()) << what << " " << gap;
            stored = valuesOf(held.back());
          }
          ASSERT_EQ(stored.size(), 3u);
          for (int q = 0; q < 3; ++q) {
            EXPECT_PRED2(near, stored[q], mean[q]) << what << " " << gap;
            means[gap][q] = stored[q];
          }
        };
        int rc = -1;
        upscale(*runner, image, 2, &rc);
        EXPECT_EQ(rc, 0) << what;
        EXPECT_EQ(means.size(), 4u) << what;
        // The call let go of everything: only these copies hold the means.
        for (const nn::Mat& m : held) EXPECT_EQ(*m.refcount, 1) << what;
        for (const nn::VkMat& m : held_on_device) EXPECT_EQ(*m.refcount, 1) << what;
        if (vkdev) {
          EXPECT_EQ(vkdev->allocators_in_use(), in_use) << what;
        }
      }
}

TEST_F(SyncGapTest, WithoutWeightEveryModeGivesThePlainRun) {
  for (Device device : devices())
    for (int channels : {3, 4})
      for (bool tta : {false, true}) {
        const cv::Mat image = randomImage4(130, 100, channels, 3);
        for (int tile : {32, 64}) {
          RunnerSpec spec;
          spec.device = device;
          spec.tta = tta;
          spec.tilesize = tile;
          // The plain run at the same tile: same colour, same per-tile alpha.
          const cv::Mat plain = run("silent.pack", spec, image);
          for (int mode : {1, 2, 3}) {
            spec.syncgap = mode;
            int rc = -1;
            const cv::Mat out = run("silent.pack", spec, image, &rc);
            EXPECT_EQ(rc, 0) << name(device, mode, tile, tta, channels);
            EXPECT_TRUE(identical(out, plain)) << name(device, mode, tile, tta, channels);
          }
        }
      }
}

TEST_F(SyncGapTest, OneColourGivesTheWholeImageRunInEveryMode) {
  // Every tile's gaps equal the whole image's; gap3 = 2c^2 + c per plane.
  const cv::Scalar colour(40, 88, 160);
  for (int q = 0; q < 3; ++q) {
    const double c = colour[2 - q] / 255.0;
    const double v = 255 * (c + kWeight * (2 * c * c + c)) + 0.5;
    ASSERT_GT(std::fabs(v - std::round(v)), 0.05) << "keep the values off a rounding edge";
  }
  const cv::Mat image(100, 130, CV_8UC3, colour);
  for (Device device : devices()) {
    RunnerSpec whole;
    whole.device = device;
    whole.tilesize = 400;
    const cv::Mat want = run("loud.pack", whole, image);
    for (int mode : {1, 2, 3})
      for (bool tta : {false, true}) {
        RunnerSpec spec = whole;
        spec.tilesize = 32;
        spec.syncgap = mode;
        spec.tta = tta;
        int rc = -1;
        EXPECT_TRUE(identical(run("loud.pack", spec, image, &rc), want)) << name(device, mode, 32, tta, 3);
        EXPECT_EQ(rc, 0);
      }
  }
}

TEST_F(SyncGapTest, ModeThreeWithoutASampleRunsModeTwo) {
  // Neither side above 64: no whole 3 x 3 block of 32-pixel tiles.
  for (Device device : devices())
    for (const cv::Size size : {cv::Size(100, 50), cv::Size(64, 1000)}) {
      const cv::Mat image = randomImage4(size.width, size.height, 3, 8);
      RunnerSpec spec;
      spec.device = device;
      spec.tilesize = 32;
      spec.syncgap = 2;
      const cv::Mat mode2 = run("loud.pack", spec, image);
      spec.syncgap = 3;
      int rc = -1;
      EXPECT_TRUE(identical(run("loud.pack", spec, image, &rc), mode2)) << test::deviceName(device) << " " << size;
      EXPECT_EQ(rc, 0);
    }
}

TEST_F(SyncGapTest, ModesDifferWhereTheirMeansDiffer) {
  // Mode 1 feeds gap1's pass the averaged gap0, mode 2 each tile's own.
  cv::Mat image(100, 130, CV_8UC3, cv::Scalar(20, 20, 20));
  image(cv::Rect(0, 0, 65, 100)).setTo(cv::Scalar(100, 100, 100));
  for (Device device : devices()) {
    RunnerSpec spec;
    spec.device = device;
    spec.tilesize = 32;
    spec.syncgap = 1;
    const cv::Mat mode1 = run("loud.pack", spec, image);
    spec.syncgap = 2;
    const cv::Mat mode2 = run("loud.pack", spec, image);
    EXPECT_GT(cv::norm(mode1, mode2, cv::NORM_INF), 1) << test::deviceName(device);
  }
}

TEST_F(SyncGapTest, EachModeMatchesItsDefinition) {
  // A dark two-tone image that nothing clips; within one level of the
  // double-precision reference, 16-bit storage included.
  struct Case {
    cv::Size size;
    int tile;
    int mode;
  } cases[] = {
      {{130, 100}, 32, 1}, {{130, 100}, 32, 2},
      {{130, 100}, 32, 3}, {{1000, 100}, 400, 3},  // row 0 sampled, ten columns; a 3 x 1 final grid
      {{96, 96}, 32, 3},                           // one sampled tile feeds all nine
      {{140, 65}, 64, 3},                          // one sampled row
  };
  for (Device device : devices())
    for (const Case& c : cases)
      for (bool tta : {false, true}) {
        cv::Mat image(c.size, CV_8UC3, cv::Scalar(20, 30, 25));
        image(cv::Rect(0, 0, c.size.width / 2, c.size.height)).setTo(cv::Scalar(100, 90, 110));
        RunnerSpec spec;
        spec.device = device;
        spec.tilesize = c.tile;
        spec.syncgap = c.mode;
        spec.tta = tta;
        int rc = -1;
        const cv::Mat out = run("loud.pack", spec, image, &rc);
        ASSERT_EQ(rc, 0);
        const cv::Mat want = test::expectedGapColour(image, c.mode, c.tile, 18, kWeight);
        EXPECT_LE(cv::norm(out, want, cv::NORM_INF), 1) << name(device, c.mode, c.tile, tta, 3) << " " << c.size;
      }
}

TEST_F(SyncGapTest, TilesAboveAPlaneOf65535PixelsGiveTheCpuRunnersResult) {
  // Padded 400-pixel tiles average 436 x 436 pixels per gap blob on the
  // device. A gradient across and down, dark enough that nothing clips.
  if (nn::get_gpu_count() == 0) GTEST_SKIP() << "no Vulkan device";
  cv::Mat image(500, 900, CV_8UC3);
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x)
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(20 + x * 90 / image.cols, 20 + y * 90 / image.rows, 60);
  for (int mode : {0, 1, 2}) {
    RunnerSpec spec;
    spec.device = Device::Cpu;
    spec.tilesize = 400;
    spec.syncgap = mode;
    const cv::Mat want = run("loud.pack", spec, image);
    for (Device device : {Device::GpuFloat, Device::GpuRaw}) {
      spec.device = device;
      int rc = -1;
      const cv::Mat out = run("loud.pack", spec, image, &rc);
      EXPECT_EQ(rc, 0);
      // Sums in another order, 16-bit gap blobs: one level at a rounding edge.
      EXPECT_LE(cv::norm(out, want, cv::NORM_INF), 1) << name(device, mode, 400, false, 3);
    }
  }
}

TEST_F(SyncGapTest, GapBlobsOfDifferentShapesFail) {
  // Gap blobs that are the tile itself: tiles of 32 and 8 columns differ.
  tools::NetWriter net;
  net.layer("Input", "in0", {}, {"in0"});
  net.layer("Split", "split", {"in0"}, {"in_a", "in_b"});
  net.layer("Noop", "g0", {"in_a"}, {"gap0"});
  net.layer("Noop", "g1", {"gap0"}, {"gap1"});
  net.layer("Noop", "g2", {"gap1"}, {"gap2"});
  net.layer("Noop", "g3", {"gap2"}, {"gap3"});
  net.layer("Interp", "enlarge", {"in_b"}, {"big"}, {{0, 1}, {1, 2.f}, {2, 2.f}});
  net.layer("Crop", "consume", {"big"}, {"out0"}, {{0, 36}, {1, 36}, {6, 36}, {7, 36}});
  ASSERT_TRUE(tools::writeStylePack(*dir_ / "shaped.pack", {{22, net}}, false));
  for (Device device : devices())
    for (int mode : {1, 2}) {
      RunnerSpec spec;
      spec.device = device;
      spec.tilesize = 32;
      spec.syncgap = mode;
      auto runner = test::makeRunner(*dir_ / "shaped.pack", 2, 18, spec);
      ASSERT_NE(runner, nullptr);
      int rc = 0;
      testing::internal::CaptureStderr();
      upscale(*runner, randomImage4(40, 40, 3, 1), 2, &rc);
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(rc, -1) << test::deviceName(device) << " mode " << mode;
    }
}

}  // namespace
}  // namespace zenko
