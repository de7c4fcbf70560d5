// The Real-ESRGAN runner on the CPU and on lavapipe with fixture networks
// whose results are known exactly: nearest enlargements (entries 31-34), a
// colour rotation and a one-column shift; and with one of random weights,
// where the CPU must give the device's bytes within one level. Every storage
// path is reached on the one device by hiding its 16-bit and 8-bit storage.
#include "superres/realesrgan/real_esrgan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "nn/layer.h"
#include "nn/param_dict.h"
#include "nn/vulkan/gpu.h"
#include "tests/nn/vulkan/single_driver_test.h"
#include "tests/superres/test_images.h"
#include "tests/support/temp_dir.h"
#include "tools/esrgan_fixtures.h"

namespace zenko::test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// These three entries are added to the model table's networks when the suite writes its pack.
constexpr int kRotating = 35;
constexpr int kShift = 36;

constexpr int kMixing = 37;

// Where a runner runs: the CPU, or lavapipe with its storage as named.
enum Storage { kCpu, kFloat32, kFloat16, kFloat16Bytes };
// Indexed by Storage, for trace messages.
const char* const kStorageNames[] = {"cpu", "fp32", "fp16", "fp16-bytes"};
constexpr Storage kEveryStorage[] = {kCpu, kFloat32, kFloat16, kFloat16Bytes};

// Each sample's value as a function of position: every pixel its own bytes.
cv::Mat patternImage(int w, int h, int channels, int step = 1) {
  cv::Mat img(h, w, CV_MAKETYPE(CV_8U, channels));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < channels; c++)
        img.ptr<unsigned char>(y)[x * channels + c] =
            static_cast<unsigned char>((x * 29 + y * 53 + c * 97) * step % 256);
  return img;
}

nn::Mat wrap(cv::Mat& img) {
  // Wraps the image's bytes without copying: each pixel becomes one element of `channels` bytes
  // packed as `channels`. No row step is passed, so rows are taken as back to back. `img` must
  // outlive the returned Mat.
  return nn::Mat(img.cols, img.rows, img.data, static_cast<size_t>(img.channels()), img.channels());
}

// in(x / scale, y / scale) per colour channel through `sample`.
template <typename Sample>
cv::Mat enlarged(const cv::Mat& in, int scale, Sample sample) {
  cv::Mat out(in.rows * scale, in.cols * scale, CV_MAKETYPE(CV_8U, 3));
  for (int y = 0; y < out.rows; y++)
    for (int x = 0; x < out.cols; x++)
      for (int c = 0; c < 3; c++) out.ptr<unsigned char>(y)[x * 3 + c] = sample(x / scale, y / scale, c);
  return out;
}

// Keeps the first three planes and drops alpha, so four-channel results compare against
// three-channel expectations.
cv::Mat colour(const cv::Mat& img) {
  if (img.channels() == 3) return img;
  cv::Mat bgr;
  cv::Mat planes[4];
  cv::split(img, planes);
  cv::merge(planes, 3, bgr);
  return bgr;
}

// Reflects an out-of-range index about the edges without repeating the edge sample. For n = 5, -1
// becomes 1 and 5 becomes 3. The loop handles indices more than one span out. n == 1 returns at
// once, because reflection cannot land inside a one-sample span.
int mirror(int i, int n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
  return i;
}

class RealEsrganTest : public SingleDriverTest<kLavapipeDriver> {
 protected:
  // The pack is written once per suite into a temporary directory held by a static pointer and
  // deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    SingleDriverTest::SetUpTestSuite();
    dir_ = new TempDir;
    std::vector<tools::StyleFixture> models = tools::esrganModelTable();
    models.push_back({kRotating, tools::esrganRotatingNet()});
    models.push_back({kShift, tools::esrganShiftNet()});
    models.push_back({kMixing, tools::esrganMixingNet()});
    ASSERT_TRUE(tools::writeStylePack(*dir_ / "esrgan.pack", models, false));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    SingleDriverTest::TearDownTestSuite();
  }

  // Storage features are hidden only while the runner loads, so its pipelines are built for the
  // chosen storage. They are restored at once for later runners. kFloat32 hides both flags,
  // kFloat16 only the second, kFloat16Bytes neither.
  static std::unique_ptr<RealEsrgan> runner(int uniqueid, int scale, int tilesize, bool tta,
                                            Storage storage = kFloat16Bytes) {
    ModelPackReader reader;
    EXPECT_TRUE(reader.open(*dir_ / "esrgan.pack"));
    nn::hide_storage_features_for_testing(storage == kFloat32, storage != kFloat16Bytes);
    auto r = std::make_unique<RealEsrgan>(storage == kCpu ? -1 : 0, tta, 2);
    const int loaded = r->load(reader, uniqueid);
    nn::hide_storage_features_for_testing(false, false);
    EXPECT_EQ(loaded, 0);
    // Scale, tile size and padding are set after load and before any process call.
    r->scale = scale;
    r->tilesize = tilesize;
    r->prepadding = 10;
    return r;
  }

  // The runner's result, or an empty Mat when process fails; progress lines
  // are kept out of the log.
  static cv::Mat upscale(const RealEsrgan& r, cv::Mat in) {
    // The output starts zeroed and has the input's type, so a four-channel input gets a
    // four-channel result.
    cv::Mat out(in.rows * r.scale, in.cols * r.scale, in.type(), cv::Scalar::all(0));
    nn::Mat in_mat = wrap(in), out_mat = wrap(out);
    CaptureStderr();
    const int result = r.process(in_mat, out_mat);
    GetCapturedStderr();
    return result == 0 ? out : cv::Mat();
  }

  static TempDir* dir_;
};

TempDir* RealEsrganTest::dir_ = nullptr;

TEST_F(RealEsrganTest, ColourIsTheExactEnlargementAtEveryTileSizeAndStorage) {
  struct Model {
    int uniqueid, scale, brighter;
  };
  // Entry 34 also brightens each colour sample by 13. The expectation adds 13 and caps at 255.
  const Model models[] = {{31, 2, 0}, {32, 3, 0}, {33, 4, 0}, {34, 4, 13}};
  for (Storage storage : kEveryStorage)
    for (bool tta : {false, true})
      for (const Model& m : models) {
        if (tta && m.uniqueid != 33) continue;  // TTA's own paths are covered once
        for (int tilesize : {32, 64, 100}) {
          auto r = runner(m.uniqueid, m.scale, tilesize, tta, storage);
          for (int channels : {3, 4}) {
            SCOPED_TRACE(std::string(kStorageNames[storage]) + (tta ? " tta" : "") + " entry " +
                         std::to_string(m.uniqueid) + " tile " + std::to_string(tilesize) + " channels " +
                         std::to_string(channels));
            // At tile 32, the 70x45 input is split into 3 x 2 tiles. At tile 100 it is a single
            // tile.
            const cv::Mat in = randomImage(70, 45, channels);
            const cv::Mat out = upscale(*r, in);
            ASSERT_FALSE(out.empty());
            const cv::Mat expected = enlarged(in, m.scale, [&](int x, int y, int c) {
              return static_cast<unsigned char>(std::min(in.ptr<unsigned char>(y)[x * channels + c] + m.brighter, 255));
            });
            EXPECT_TRUE(identical(colour(out), expected));
          }
        }
      }
}

// The alpha plane is set to a gradient so bicubic enlargement has a visible effect. The expected
// values come from the host's Interp layer applied to each 32-pixel tile alone, with no
// neighbouring samples, so agreement shows that alpha is enlarged tile by tile.
TEST_F(RealEsrganTest, AlphaIsEachTileEnlargedBicubicallyOnItsOwn) {
  const int tilesize = 32;
  for (Storage storage : {kCpu, kFloat32, kFloat16Bytes})
    for (int scale : {2, 3}) {
      SCOPED_TRACE(std::string(kStorageNames[storage]) + " scale " + std::to_string(scale));
      auto r = runner(scale == 2 ? 31 : 32, scale, tilesize, false, storage);
      cv::Mat in = randomImage(50, 40, 4);
      for (int y = 0; y < in.rows; y++)
        for (int x = 0; x < in.cols; x++)
          in.ptr<unsigned char>(y)[x * 4 + 3] = static_cast<unsigned char>(x * 5 + y * 2);
      const cv::Mat out = upscale(*r, in);
      ASSERT_FALSE(out.empty());

      std::unique_ptr<nn::Layer> bicubic(nn::create_layer("Interp"));
      nn::ParamDict pd;
      pd.set(0, 3);
      pd.set(1, static_cast<float>(scale));
      pd.set(2, static_cast<float>(scale));
      nn::Option cpu;
      cpu.use_vulkan_compute = false;
      ASSERT_EQ(bicubic->load_param(pd), 0);
      ASSERT_EQ(bicubic->create_pipeline(cpu), 0);
      int worst = 0;
      for (int y0 = 0; y0 < in.rows; y0 += tilesize)
        for (int x0 = 0; x0 < in.cols; x0 += tilesize) {
          // Edge tiles are smaller: the 50 columns split into 32 and 18.
          const int tw = std::min(tilesize, in.cols - x0), th = std::min(tilesize, in.rows - y0);
          nn::Mat tile(tw, th, 1);
          for (int y = 0; y < th; y++)
            for (int x = 0; x < tw; x++) tile.row(y)[x] = in.ptr<unsigned char>(y0 + y)[(x0 + x) * 4 + 3];
          nn::Mat big;
          ASSERT_EQ(bicubic->forward(tile, big, cpu), 0);
          for (int y = 0; y < th * scale; y++)
            for (int x = 0; x < tw * scale; x++) {
              // The result is rounded by adding 0.5 and truncating, then clamped, because bicubic
              // overshoot can leave 0 to 255.
              const int expected = std::clamp(static_cast<int>(big.row(y)[x] + 0.5f), 0, 255);
              const int got = out.ptr<unsigned char>(y0 * scale + y)[(x0 * scale + x) * 4 + 3];
              worst = std::max(worst, std::abs(got - expected));
            }
        }
      // The device's and the host's bicubic sums differ in the last bits.
      EXPECT_LE(worst, 1);
      // The layer's pipeline was built with the CPU option, so it is destroyed with the same
      // option.
      bicubic->destroy_pipeline(cpu);
    }
}

TEST_F(RealEsrganTest, ColourOrderAndTtaFollowTheNetwork) {
  for (Storage storage : {kCpu, kFloat32, kFloat16Bytes})
    for (bool tta : {false, true})
      for (int channels : {3, 4}) {
        SCOPED_TRACE(std::string(kStorageNames[storage]) + (tta ? " tta" : "") + " channels " +
                     std::to_string(channels));
        // Multiples of 4: the mean of four neighbours stays a whole level.
        const cv::Mat in = patternImage(45, 37, channels, 4);
        auto px = [&](int x, int y, int c) { return in.ptr<unsigned char>(y)[x * channels + c]; };

        // Output R, G, B are input G, B, R: in B, G, R order bytes R, B, G.
        const cv::Mat rotated = upscale(*runner(kRotating, 4, 32, tta, storage), in);
        ASSERT_FALSE(rotated.empty());
        EXPECT_TRUE(
            identical(colour(rotated), enlarged(in, 4, [&](int x, int y, int c) { return px(x, y, (c + 2) % 3); })));

        // Column x shows x - 1; the TTA copies add x + 1, y - 1 and y + 1.
        const cv::Mat shifted = upscale(*runner(kShift, 4, 32, tta, storage), in);
        ASSERT_FALSE(shifted.empty());
        const int W = in.cols, H = in.rows;
        EXPECT_TRUE(identical(colour(shifted), enlarged(in, 4, [&](int x, int y, int c) {
                                // At the left edge, column 0 shows column 1, because mirror
                                // reflects -1 to 1.
                                if (!tta) return px(mirror(x - 1, W), y, c);
                                const int sum = px(mirror(x - 1, W), y, c) + px(mirror(x + 1, W), y, c) +
                                                px(x, mirror(y - 1, H), c) + px(x, mirror(y + 1, H), c);
                                return static_cast<unsigned char>(sum / 4);
                              })));
      }
}

// Random weights: the device rounds its sums (and its 16-bit storage) in
// its own way, so the bytes may differ by one level, never more; alpha too.
TEST_F(RealEsrganTest, TheCpuGivesTheDevicesBytesWithinOneLevel) {
  for (Storage storage : {kFloat32, kFloat16, kFloat16Bytes})
    for (bool tta : {false, true})
      for (int tilesize : {32, 100})
        for (int channels : {3, 4}) {
          SCOPED_TRACE(std::string(kStorageNames[storage]) + (tta ? " tta" : "") + " tile " + std::to_string(tilesize) +
                       " channels " + std::to_string(channels));
          const cv::Mat in = randomImage(61, 45, channels);
          const cv::Mat device = upscale(*runner(kMixing, 4, tilesize, tta, storage), in);
          const cv::Mat cpu = upscale(*runner(kMixing, 4, tilesize, tta, kCpu), in);
          ASSERT_FALSE(device.empty());
          ASSERT_FALSE(cpu.empty());
          // NORM_INF is the largest absolute difference over all samples and channels, alpha
          // included.
          EXPECT_LE(cv::norm(cpu, device, cv::NORM_INF), 1);
          // The branch shows: the result is not the plain enlargement.
          EXPECT_GT(
              cv::norm(colour(cpu),
                       enlarged(in, 4, [&](int x, int y, int c) { return in.ptr<unsigned char>(y)[x * channels + c]; }),
                       cv::NORM_INF),
              8);
        }
}

TEST_F(RealEsrganTest, WritesOneProgressLinePerTile) {
  struct Case {
    int w, h;
    const char* lines;
  };
  // With 32-pixel tiles, 64x64 is 2 x 2 tiles, 96x20 is 3 x 1, and 20x30 is one tile. Each line is
  // the share of tiles started before that tile; 100% is not printed.
  const Case cases[] = {
      {64, 64, "0.00%\n25.00%\n50.00%\n75.00%\n"},
      {20, 30, "0.00%\n"},
      {96, 20, "0.00%\n33.33%\n66.67%\n"},
  };
  for (Storage storage : {kCpu, kFloat16Bytes}) {
    auto r = runner(31, 2, 32, false, storage);
    for (const Case& c : cases) {
      cv::Mat in = randomImage(c.w, c.h, 3);
      cv::Mat out(c.h * 2, c.w * 2, CV_8UC3);
      nn::Mat in_mat = wrap(in), out_mat = wrap(out);
      CaptureStderr();
      EXPECT_EQ(r->process(in_mat, out_mat), 0);
      EXPECT_EQ(GetCapturedStderr(), c.lines) << kStorageNames[storage] << " " << c.w << " x " << c.h;
    }
  }
}

// The same const runner serves two threads at once, with a three-channel and a four-channel input,
// and each result must equal that image's single-threaded run.
TEST_F(RealEsrganTest, TwoThreadsOnOneRunnerMatchTheirSingleThreadRuns) {
  for (Storage storage : {kCpu, kFloat16Bytes}) {
    SCOPED_TRACE(kStorageNames[storage]);
    auto r = runner(33, 4, 32, false, storage);
    const cv::Mat a = randomImage(70, 40, 3), b = randomImage(50, 66, 4);
    const cv::Mat alone_a = upscale(*r, a), alone_b = upscale(*r, b);
    ASSERT_FALSE(alone_a.empty());
    ASSERT_FALSE(alone_b.empty());
    cv::Mat together_a(alone_a.size(), alone_a.type()), together_b(alone_b.size(), alone_b.type());
    int result_a = -1, result_b = -1;
    CaptureStderr();
    std::thread ta([&] {
      // The local copy shares the pixels but is non-const, as `wrap` needs.
      cv::Mat in = a;
      nn::Mat in_mat = wrap(in), out_mat = wrap(together_a);
      result_a = r->process(in_mat, out_mat);
    });
    std::thread tb([&] {
      cv::Mat in = b;
      nn::Mat in_mat = wrap(in), out_mat = wrap(together_b);
      result_b = r->process(in_mat, out_mat);
    });
    ta.join();
    tb.join();
    GetCapturedStderr();
    EXPECT_EQ(result_a, 0);
    EXPECT_EQ(result_b, 0);
    EXPECT_TRUE(identical(together_a, alone_a));
    EXPECT_TRUE(identical(together_b, alone_b));
  }
}

TEST_F(RealEsrganTest, AScaleTheNetworkDoesNotMakeIsRefusedAndNothingIsWritten) {
  struct Case {
    int uniqueid, scale;
  };
  // Smaller than the network's output, larger (reading past it), and 1.
  const Case cases[] = {{33, 2}, {33, 3}, {31, 4}, {32, 1}};
  for (Storage storage : {kCpu, kFloat16Bytes})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kStorageNames[storage]) + " entry " + std::to_string(c.uniqueid) + " at scale " +
                   std::to_string(c.scale));
      auto r = runner(c.uniqueid, c.scale, 32, false, storage);
      cv::Mat in = randomImage(40, 40, 3);
      // Filling with 7 shows any write: after a refused run, every sample must still be 7.
      cv::Mat out(40 * c.scale, 40 * c.scale, CV_8UC3, cv::Scalar::all(7));
      nn::Mat in_mat = wrap(in), out_mat = wrap(out);
      CaptureStderr();
      EXPECT_EQ(r->process(in_mat, out_mat), -1);
      GetCapturedStderr();
      // reshape(1) makes the Mat single-channel so countNonZero can be applied; `!= 7` marks each
      // changed sample.
      EXPECT_EQ(cv::countNonZero(out.reshape(1) != 7), 0);
    }
}

TEST_F(RealEsrganTest, LoadRefusesAModelThePackLacksAndADeviceThatIsNotThere) {
  ModelPackReader reader;
  ASSERT_TRUE(reader.open(*dir_ / "esrgan.pack"));
  // Entry 99 is not in the pack, and both the CPU and device 0 refuse it.
  for (int gpuid : {-1, 0}) EXPECT_EQ(RealEsrgan(gpuid, false).load(reader, 99), -1) << gpuid;
  CaptureStderr();
  // Only device 0 exists, so device 1 is refused. The error it writes to stderr is captured and
  // discarded.
  EXPECT_EQ(RealEsrgan(1, false).load(reader, 31), -1) << "lavapipe is the only device";
  GetCapturedStderr();
  EXPECT_EQ(RealEsrgan(-1, false).load(reader, 31), 0) << "the CPU needs no device";
}

}  // namespace
}  // namespace zenko::test
