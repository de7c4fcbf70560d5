/*
 * Checks the Real-CUGAN runner against the fixture networks, with every expected byte computed in
 * double by expectedColour rather than taken from an earlier run. The cases cover every tile size
 * and device, each GPU storage path, per-tile bicubic alpha, tile edges and images smaller than
 * the padding, load and process failures returning -1, and two threads sharing one runner. The
 * suite fixture pins Vulkan to the lavapipe driver before any test and destroys the GPU instance
 * after the last one. GPU cases skip, or drop to CPU only, when no device is found.
 */
#include "superres/realcugan/real_cugan.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "modelpack/model_pack_reader.h"
#include "nn/vulkan/gpu.h"
#include "superres/realcugan/cugan_pipelines.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/superres/realcugan/cugan_test_support.h"
#include "tests/superres/test_images.h"
#include "tests/support/temp_dir.h"
#include "tools/image_model_fixtures.h"

namespace zenko {
namespace {

using test::colourOf;
using test::Device;
using test::expectedColour;
using test::identical;
using test::makeRunner;
using test::randomImage4;
using test::RunnerSpec;
using test::upscale;
using tools::CuganFixture;

class RealCuganTest : public testing::Test {
 protected:
  // Runs once before any test of the suite, so every device query and runner made in them sees
  // lavapipe alone.
  static void SetUpTestSuite() { test::useOnlyVulkanDriver(test::kLavapipeDriver); }
  static void TearDownTestSuite() { nn::destroy_gpu_instance(); }

  // With only lavapipe allowed, zero devices means the GPU half of a test is skipped while its CPU
  // half still runs.
  static bool haveGpu() { return nn::get_gpu_count() > 0; }

  // The runner made with these settings gives the fixture's exact colour bytes for `image`.
  static void expectFixture(CuganFixture kind, const RunnerSpec& spec, const cv::Mat& image, const std::string& what) {
    // An ASSERT here returns from this helper only, so a caller looping over cases goes on to its
    // next case after a failure.
    auto runner = makeRunner(kind, spec);
    ASSERT_NE(runner, nullptr) << what;
    // Starts at -1 so an upscale that never sets it fails the check below.
    int rc = -1;
    // The scale comes from the loaded runner, not the spec, since makeRunner takes it from the
    // fixture's entry for the uniqueid.
    const int scale = runner->scale;
    const cv::Mat out = upscale(*runner, image, scale, &rc);
    ASSERT_EQ(rc, 0) << what;
    // Only the B, G, R planes are compared; alpha follows its own per-tile rule, checked in its
    // own test.
    EXPECT_TRUE(identical(colourOf(out), expectedColour(kind, image, scale, spec.tta))) << what;
  }
};

struct FixtureCase {
  CuganFixture kind;
  int uniqueid;
  const char* name;
};

// Each name is used as the prefix of the instantiated test names below.
const FixtureCase kFixtures[] = {
    {CuganFixture::Nearest, 22, "N2"},  {CuganFixture::Nearest, 24, "N3"}, {CuganFixture::Rotate, 22, "C2"},
    {CuganFixture::Shift, 22, "S2"},    {CuganFixture::Shift, 23, "S3"},   {CuganFixture::Offset, 24, "O3"},
    {CuganFixture::Residual, 21, "R4"},
};

// Parameters: the fixture entry, TTA off or on, and 3 or 4 input channels.
class RealCuganTiles : public RealCuganTest, public testing::WithParamInterface<std::tuple<FixtureCase, bool, int>> {};

TEST_P(RealCuganTiles, EveryTileSizeGivesTheWholeImageResult) {
  const auto [fixture, tta, channels] = GetParam();
  // At 90 x 70, tile 32 gives columns 32, 32, 26 and rows 32, 32, 6, and tile 64 gives 64 + 26 by
  // 64 + 6. Tiles 100 and 400 each cover the whole image in one tile, so every size must match the
  // single-tile result.
  const cv::Mat image = randomImage4(90, 70, channels, 7);
  for (Device device : {Device::Cpu, Device::GpuRaw}) {
    if (device != Device::Cpu && !haveGpu()) continue;
    for (int tile : {32, 64, 100, 400}) {
      RunnerSpec spec;
      spec.device = device;
      spec.uniqueid = fixture.uniqueid;
      spec.tta = tta;
      spec.tilesize = tile;
      expectFixture(fixture.kind, spec, image, std::string(test::deviceName(device)) + " tile " + std::to_string(tile));
    }
  }
}

// Seven fixtures times two TTA settings times two channel counts give 28 cases, named like
// "N2Tta4ch".
INSTANTIATE_TEST_SUITE_P(Fixtures, RealCuganTiles,
                         testing::Combine(testing::ValuesIn(kFixtures), testing::Bool(), testing::Values(3, 4)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Tta" : "Plain") +
                                  std::to_string(std::get<2>(info.param)) + "ch";
                         });

TEST_F(RealCuganTest, EveryStoragePathGivesTheSameBytes) {
  if (!haveGpu()) GTEST_SKIP() << "needs lavapipe";
  cv::Mat image = randomImage4(70, 50, 4, 11);
  // A constant alpha of 200 stays 200 under bicubic enlargement and is exact in 16-bit floats, so
  // any byte other than 200 comes from the storage path.
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) image.at<cv::Vec4b>(y, x)[3] = 200;
  for (const FixtureCase& fixture : kFixtures) {
    cv::Mat first;
    // Each storage path uses tile 32 and TTA; no device check is needed here because the test
    // already skipped without lavapipe.
    for (Device device : {Device::Cpu, Device::GpuFloat, Device::Gpu16, Device::GpuRaw}) {
      RunnerSpec spec;
      spec.device = device;
      spec.uniqueid = fixture.uniqueid;
      spec.tta = true;
      spec.tilesize = 32;
      auto runner = makeRunner(fixture.kind, spec);
      ASSERT_NE(runner, nullptr);
      int rc = -1;
      const cv::Mat out = upscale(*runner, image, runner->scale, &rc);
      ASSERT_EQ(rc, 0);
      const std::string what = std::string(fixture.name) + " " + test::deviceName(device);
      EXPECT_TRUE(identical(colourOf(out), expectedColour(fixture.kind, image, runner->scale, true))) << what;
      cv::Mat alpha;
      cv::extractChannel(out, alpha, 3);
      EXPECT_EQ(cv::countNonZero(alpha != 200), 0) << what << ": a constant alpha stays exact";
    }
  }
}

// Alpha is enlarged per tile without context: each tile's plane on its own.
cv::Mat perTileBicubic(const cv::Mat& alpha, int tile, int scale) {
  // Each tile is resized on its own, so the border rule applies at tile edges and never reads the
  // neighbouring tile. At 75 x 45 with tile 32, tiles are 32, 32, 11 wide and 32, 13 high.
  cv::Mat out(alpha.rows * scale, alpha.cols * scale, CV_8U);
  for (int y0 = 0; y0 < alpha.rows; y0 += tile)
    for (int x0 = 0; x0 < alpha.cols; x0 += tile) {
      // The last column and row are clipped to what is left of the image.
      const cv::Rect r(x0, y0, std::min(tile, alpha.cols - x0), std::min(tile, alpha.rows - y0));
      cv::Mat plane, big;
      alpha(r).convertTo(plane, CV_32F);
      cv::resize(plane, big, r.size() * scale, 0, 0, cv::INTER_CUBIC);
      cv::Mat bytes;
      big.convertTo(bytes, CV_8U);  // rounds to nearest and saturates, as floor(v + 0.5)
      bytes.copyTo(out(cv::Rect(r.x * scale, r.y * scale, r.width * scale, r.height * scale)));
    }
  return out;
}

TEST_F(RealCuganTest, AlphaIsEnlargedBicubicPerTile) {
  cv::Mat image = randomImage4(75, 45, 4, 3);
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x)
      image.at<cv::Vec4b>(y, x)[3] = static_cast<unsigned char>((x * 7 + y * 3) % 256);
  cv::Mat alpha;
  cv::extractChannel(image, alpha, 3);
  for (int uniqueid : {22, 24}) {
    for (Device device : {Device::Cpu, Device::GpuFloat, Device::Gpu16, Device::GpuRaw}) {
      if (device != Device::Cpu && !haveGpu()) continue;
      RunnerSpec spec;
      spec.device = device;
      spec.uniqueid = uniqueid;
      spec.tilesize = 32;
      auto runner = makeRunner(CuganFixture::Nearest, spec);
      ASSERT_NE(runner, nullptr);
      int rc = -1;
      const cv::Mat out = upscale(*runner, image, runner->scale, &rc);
      ASSERT_EQ(rc, 0);
      cv::Mat got;
      cv::extractChannel(out, got, 3);
      const cv::Mat want = perTileBicubic(alpha, 32, runner->scale);
      const std::string what = std::string(test::deviceName(device)) + " uniqueid " + std::to_string(uniqueid);
      // Every path may be one level off, since 16-bit planes round at other points.
      EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 1) << what;
      // 32-bit planes round like the reference but at values a hair from a
      // half level (truncating without the + 0.5 would miss half of them).
      if (device == Device::Cpu || device == Device::GpuFloat) {
        // Integer division: at scale 2 the 150 x 90 plane allows 135 differing bytes, and at scale
        // 3 the 225 x 135 plane allows 303.
        EXPECT_LE(cv::countNonZero(got != want), got.total() / 100) << what;
      }
    }
  }
}

TEST_F(RealCuganTest, TileGeometry) {
  // The spec defaults to GpuRaw, so these cases need a device.
  if (!haveGpu()) GTEST_SKIP() << "needs lavapipe";
  // Three tiles of 400, 400, 200 over two rows of 400 and 200.
  RunnerSpec wide;
  wide.tilesize = 400;
  expectFixture(CuganFixture::Nearest, wide, randomImage4(1000, 600, 3, 5), "1000 x 600");
  // A last tile 101 wide: right padding P + 1 at scale 2, P + 3 at scale 3;
  // TTA's flipped copies must still line up.
  for (int uniqueid : {22, 24}) {
    RunnerSpec spec;
    spec.uniqueid = uniqueid;
    spec.tta = true;
    spec.tilesize = 200;
    expectFixture(CuganFixture::Shift, spec, randomImage4(301, 45, 3, 9),
                  "tw 101, uniqueid " + std::to_string(uniqueid));
  }
}

TEST_F(RealCuganTest, ImagesSmallerThanThePaddingUseThePeriodicMirror) {
  // 33 high at tile 32: the last tile row is one pixel high and its bottom
  // padding (P + 1) mirrors back above its context.
  const cv::Size sizes[] = {{1, 1}, {1, 40}, {17, 17}, {401, 3}, {40, 33}};
  // 1 x 1 is a single pixel, and 401 x 3 at tile 400 leaves a second tile one pixel wide.
  for (Device device : {Device::Cpu, Device::GpuRaw}) {
    if (device != Device::Cpu && !haveGpu()) continue;
    for (const cv::Size& size : sizes) {
      for (int tile : {32, 400}) {
        RunnerSpec spec;
        spec.device = device;
        spec.tta = true;
        spec.tilesize = tile;
        expectFixture(CuganFixture::Shift, spec, randomImage4(size.width, size.height, 3, 1),
                      std::string(test::deviceName(device)) + " " + std::to_string(size.width) + "x" +
                          std::to_string(size.height) + " tile " + std::to_string(tile));
      }
    }
  }
}

TEST_F(RealCuganTest, LoadFailures) {
  test::TempDir dir;
  ModelPackReader reader;
  ASSERT_TRUE(reader.open(test::fixturePack(CuganFixture::Nearest)));
  // The constructor's first argument is the device index; -1 makes a CPU runner.
  EXPECT_EQ(RealCugan(-1, false, 1).load(reader, 99), -1) << "no such uniqueid";
  EXPECT_EQ(RealCugan(-1, false, 1).load(reader, 22), 0) << "a CPU runner loads without a device";

  // A convolution declaring nine weights that the file does not hold.
  tools::NetWriter truncated;
  truncated.layer("Input", "in0", {}, {"in0"});
  truncated.layer("Convolution", "c", {"in0"}, {"out0"}, {{0, 3}, {1, 1}, {5, 0}, {6, 9}});
  // Only three weights follow the declared nine, so load must notice the short read.
  truncated.weights({1, 0, 0}, tools::WeightStorage::Raw);
  ASSERT_TRUE(tools::writeStylePack(dir / "truncated.pack", {{22, truncated}}, false));
  ModelPackReader cut;
  ASSERT_TRUE(cut.open(dir / "truncated.pack"));
  EXPECT_EQ(RealCugan(-1, false, 1).load(cut, 22), -1) << "truncated weights";

  // Shader compilation needs a device; the checks above run on the CPU alone.
  if (!haveGpu()) return;
  // The broken source is restored to the real shaders before any check, so no later test compiles
  // it.
  replace_cugan_shaders_for_testing("#version 450\nvoid main() { this is not glsl }\n");
  testing::internal::CaptureStderr();
  const int broken = RealCugan(nn::get_default_gpu_index(), false, 1).load(reader, 22);
  const std::string message = testing::internal::GetCapturedStderr();
  replace_cugan_shaders_for_testing(nullptr);
  EXPECT_EQ(broken, -1) << "a shader that does not compile";
  EXPECT_NE(message.find("does not compile"), std::string::npos) << message;
}

// The plain and TTA runners are built one after the other from the same pack; each must match its
// own expected output, so neither may run with shaders set up for the other.
TEST_F(RealCuganTest, PlainAndTtaRunnersEachGetTheirOwnShaders) {
  if (!haveGpu()) GTEST_SKIP() << "needs lavapipe";
  const cv::Mat image = randomImage4(40, 30, 4, 2);
  RunnerSpec plain, tta;
  tta.tta = true;
  auto first = makeRunner(CuganFixture::Shift, plain);
  auto second = makeRunner(CuganFixture::Shift, tta);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(identical(colourOf(upscale(*first, image, 2)), expectedColour(CuganFixture::Shift, image, 2, false)));
  EXPECT_TRUE(identical(colourOf(upscale(*second, image, 2)), expectedColour(CuganFixture::Shift, image, 2, true)));
}

TEST_F(RealCuganTest, ProcessRefusesWhatItCannotRun) {
  std::vector<Device> devices{Device::Cpu};
  if (haveGpu()) devices.push_back(Device::GpuRaw);
  test::TempDir dir;
  // Enlarges without consuming the padding: an output of the wrong size.
  tools::NetWriter uncropped;
  uncropped.layer("Input", "in0", {}, {"in0"});
  uncropped.layer("Interp", "enlarge", {"in0"}, {"out0"}, {{0, 1}, {1, 2.f}, {2, 2.f}});
  ASSERT_TRUE(tools::writeStylePack(dir / "uncropped.pack", {{22, uncropped}}, false));

  for (Device device : devices) {
    const std::string name = test::deviceName(device);
    RunnerSpec spec;
    spec.device = device;
    spec.tilesize = 32;
    auto runner = makeRunner(CuganFixture::Nearest, spec);
    ASSERT_NE(runner, nullptr);
    // Starts at 0, so -1 can only come from process() refusing the image.
    int rc = 0;
    // Only BGR and BGRA are accepted; 1- and 2-channel images are refused with -1.
    for (int channels : {1, 2}) {
      cv::Mat odd(8, 8, CV_MAKETYPE(CV_8U, channels), cv::Scalar::all(9));
      upscale(*runner, odd, 2, &rc);
      EXPECT_EQ(rc, -1) << name << " " << channels << " channels";
    }
    // An image above its tile in modes 1-3 needs gap blobs, which this
    // network does not have ...
    const cv::Mat big = randomImage4(40, 20, 3, 4);
    // Captured stderr is thrown away to keep the error messages out of the log.
    for (int mode : {1, 2, 3}) {
      runner->syncgap = mode;
      testing::internal::CaptureStderr();
      upscale(*runner, big, 2, &rc);
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(rc, -1) << name << " syncgap " << mode;
    }
    // ... while one within its tile takes the plain run.
    runner->tilesize = 40;
    EXPECT_TRUE(identical(upscale(*runner, big, 2, &rc), expectedColour(CuganFixture::Nearest, big, 2, false)));
    EXPECT_EQ(rc, 0) << name;

    // noise -1 at scale 1 hands the input back.
    runner->noise = -1;
    runner->scale = 1;
    EXPECT_TRUE(identical(upscale(*runner, big, 1, &rc), big)) << name;
    EXPECT_EQ(rc, 0) << name;

    ModelPackReader reader;
    ASSERT_TRUE(reader.open(dir / "uncropped.pack"));
    // The index matches the device under test: -1 for the CPU, the default GPU otherwise.
    RealCugan wrong(device == Device::Cpu ? -1 : nn::get_default_gpu_index(), false, 1);
    ASSERT_EQ(wrong.load(reader, 22), 0);
    wrong.scale = 2;
    wrong.tilesize = 32;
    // Without a Crop, the enlarged padding from prepadding 18 stays on, so the output is larger
    // than the tile's scaled area.
    wrong.prepadding = 18;
    testing::internal::CaptureStderr();
    upscale(wrong, big, 2, &rc);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1) << name << ": a network output of the wrong size";
  }
}

TEST_F(RealCuganTest, TwoThreadsOnOneRunnerMatchTheirSingleRuns) {
  std::vector<Device> devices{Device::Cpu};
  if (haveGpu()) devices.push_back(Device::GpuRaw);
  for (Device device : devices) {
    RunnerSpec spec;
    spec.device = device;
    spec.tta = true;
    spec.tilesize = 32;
    auto runner = makeRunner(CuganFixture::Shift, spec);
    ASSERT_NE(runner, nullptr);
    const cv::Mat a = randomImage4(70, 40, 4, 21), b = randomImage4(50, 60, 3, 22);
    // The single runs finish first, one after the other, to give the reference for the concurrent
    // pair.
    const cv::Mat alone_a = upscale(*runner, a, 2), alone_b = upscale(*runner, b, 2);
    cv::Mat together_a, together_b;
    // The two images differ in size and channel count, so any per-call state the threads shared
    // would show as a mismatch.
    std::thread ta([&] { together_a = upscale(*runner, a, 2); });
    std::thread tb([&] { together_b = upscale(*runner, b, 2); });
    ta.join();
    tb.join();
    EXPECT_TRUE(identical(together_a, alone_a)) << test::deviceName(device);
    EXPECT_TRUE(identical(together_b, alone_b)) << test::deviceName(device);
  }
}

}  // namespace
}  // namespace zenko
