// ImgHash over small networks with known outputs.
#include "engine/imghash/img_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/imghash/img_hash_model.h"
#include "host/util/text_encoding.h"
#include "tests/engine/imghash/img_hash_pack.h"
#include "tests/support/float_tolerance.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using test::kEchoHeight;
using test::kEchoWidth;
using Feature = std::vector<float>;

constexpr int kPadding = 5;
constexpr int kType8UC1 = 0;
constexpr int kType8UC3 = 16;
constexpr int kType8UC4 = 24;
constexpr int kType16UC3 = 18;

bool load(ImgHash& engine, const std::filesystem::path& pack) {
  return engine.loadModel(utf8ToWide(pack.c_str()).c_str());
}

// RGB rows of the echo network's size, each followed by kPadding bytes.
std::vector<std::uint8_t> paddedPixels() {
  std::vector<std::uint8_t> pixels((kEchoWidth * 3 + kPadding) * kEchoHeight, 0xEE);
  for (int y = 0; y < kEchoHeight; ++y) {
    for (int x = 0; x < kEchoWidth * 3; ++x)
      pixels[y * (kEchoWidth * 3 + kPadding) + x] = static_cast<std::uint8_t>(7 * y + 11 * x);
  }
  return pixels;
}

// What the echo pack gives for paddedPixels(): R, G, B planes of
// (v - mean) x norm, then zeros.
Feature expectedEcho() {
  const float mean[3] = {10, 20, 30};
  const float norm[3] = {0.5f, 0.25f, 2};
  Feature feature(1024, 0.0f);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < kEchoHeight; ++y) {
      for (int x = 0; x < kEchoWidth; ++x) {
        feature[(c * kEchoHeight + y) * kEchoWidth + x] =
            (static_cast<float>(7 * y + 11 * (3 * x + c)) - mean[c]) * norm[c];
      }
    }
  }
  return feature;
}

class ImgHashTest : public ::testing::Test {
 protected:
  std::filesystem::path echoPack(test::PackStorage storage = {}) {
    const auto path = dir_ / "echo.pack";
    test::writeFeaturePack(path, test::echoNet(), test::echoIndex(), storage);
    return path;
  }

  test::TempDir dir_;
};

TEST_F(ImgHashTest, EchoNetworkShowsTheNormalisedPlanesOfPixelsAndOfAFile) {
  ImgHash engine;
  ASSERT_TRUE(load(engine, echoPack()));
  std::vector<std::uint8_t> pixels = paddedPixels();
  const KestrelMat record(kType8UC3, kEchoWidth, kEchoHeight, pixels.data(), kEchoWidth * 3 + kPadding, false);
  Feature fromPixels(1024, -1.0f);
  ASSERT_TRUE(engine.featureOfPixels(&record, fromPixels.data()));
  EXPECT_EQ(fromPixels, expectedEcho());

  // The same pixels as a PNG: read as BGR, swapped back to RGB.
  const cv::Mat rgb(kEchoHeight, kEchoWidth, CV_8UC3, pixels.data(), kEchoWidth * 3 + kPadding);
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  const auto png = dir_ / "echo.png";
  ASSERT_TRUE(cv::imwrite(png.string(), bgr));
  Feature fromFile(1024, -1.0f);
  ASSERT_TRUE(engine.featureOfFile(png.c_str(), fromFile.data()));
  EXPECT_EQ(fromFile, expectedEcho());
}

TEST_F(ImgHashTest, ScrambledWeightsLoadLikePlainOnes) {
  ImgHash plain;
  ImgHash scrambled;
  ASSERT_TRUE(load(plain, echoPack()));
  ASSERT_TRUE(load(scrambled, echoPack({.scrambledJson = true, .scrambledWeights = true})));
  std::vector<std::uint8_t> pixels = paddedPixels();
  const KestrelMat record(kType8UC3, kEchoWidth, kEchoHeight, pixels.data(), kEchoWidth * 3 + kPadding, false);
  Feature a(1024);
  Feature b(1024);
  ASSERT_TRUE(plain.featureOfPixels(&record, a.data()));
  ASSERT_TRUE(scrambled.featureOfPixels(&record, b.data()));
  EXPECT_EQ(a, b);
}

TEST_F(ImgHashTest, OutputOfOtherShapesIsFlattenedChannelByChannel) {
  // 512 channels of 1 x 2: each channel is padded in memory, the feature is not.
  ImgHash engine;
  const auto path = dir_ / "shaped.pack";
  test::writeFeaturePack(path, test::echoNet(1024, {2, 1, 512}), test::echoIndex());
  ASSERT_TRUE(load(engine, path));
  std::vector<std::uint8_t> pixels = paddedPixels();
  const KestrelMat record(kType8UC3, kEchoWidth, kEchoHeight, pixels.data(), kEchoWidth * 3 + kPadding, false);
  Feature feature(1024);
  ASSERT_TRUE(engine.featureOfPixels(&record, feature.data()));
  EXPECT_EQ(feature, expectedEcho());
}

TEST_F(ImgHashTest, FailuresLeaveTheFeatureUntouched) {
  std::vector<std::uint8_t> pixels(64 * 64 * 8, 100);
  const auto missing = (dir_ / "missing.png").string();
  struct Case {
    const char* name;
    std::function<bool(ImgHash&, float*)> run;
    const char* pack;  // "echo", "wide" (2048 outputs), "plainJson" or none
    bool loads;
    std::string message;
  };
  const auto pixelsOf = [&pixels](int type, int width, int height, int step, bool withData = true) {
    return [&pixels, type, width, height, step, withData](ImgHash& engine, float* out) {
      const KestrelMat record(type, width, height, withData ? pixels.data() : nullptr, step, false);
      return engine.featureOfPixels(&record, out);
    };
  };
  const auto fileOf = [](const std::string& path) {
    return [path](ImgHash& engine, float* out) { return engine.featureOfFile(path.c_str(), out); };
  };
  const Case cases[] = {
      {"before load", fileOf(missing), nullptr, false, ""},
      {"before load, pixels", pixelsOf(kType8UC3, 4, 3, 12), nullptr, false, ""},
      {"missing file", fileOf(missing), "echo", true, "Unable to read image file " + missing + "\n"},
      {"one channel", pixelsOf(kType8UC1, 4, 3, 4), "echo", true, "Image must 3 channels \n"},
      {"four channels", pixelsOf(kType8UC4, 4, 3, 16), "echo", true, "Image must 3 channels \n"},
      {"16-bit samples", pixelsOf(kType16UC3, 4, 3, 24), "echo", true, ""},
      {"rows shorter than the width", pixelsOf(kType8UC3, 4, 3, 11), "echo", true, ""},
      {"no step", pixelsOf(kType8UC3, 4, 3, 0), "echo", true, ""},
      {"no pixels", pixelsOf(kType8UC3, 4, 3, 12, false), "echo", true, ""},
      {"no width", pixelsOf(kType8UC3, 0, 3, 12), "echo", true, ""},
      {"2048 outputs", pixelsOf(kType8UC3, 4, 3, 12), "wide", true, ""},
      {"plain JSON entry", pixelsOf(kType8UC3, 4, 3, 12), "plainJson", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgHash engine;
    const std::string pack = c.pack ? c.pack : "";
    testing::internal::CaptureStderr();
    if (pack == "echo") {
      EXPECT_EQ(load(engine, echoPack()), c.loads);
    } else if (pack == "wide") {
      test::writeFeaturePack(dir_ / "wide.pack", test::echoNet(2048), test::echoIndex());
      EXPECT_EQ(load(engine, dir_ / "wide.pack"), c.loads);
    } else if (pack == "plainJson") {
      EXPECT_EQ(load(engine, echoPack({.scrambledJson = false})), c.loads);
    }
    Feature out(1024, 42.0f);
    EXPECT_FALSE(c.run(engine, out.data()));
    // OpenCV may log its own line before ours.
    const std::string printed = testing::internal::GetCapturedStderr();
    if (c.message.empty()) {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_TRUE(printed.ends_with(c.message)) << printed;
    }
    EXPECT_EQ(out, Feature(1024, 42.0f));
  }
}

// Every feature costs the picture resized to "size" and its float planes:
// a pack asking for more than any feature network takes is refused at load.
TEST_F(ImgHashTest, InputSizesBeyondTheBoundAreRefusedAtLoad) {
  const struct {
    nlohmann::json size;
    bool loads;
    std::string message;
  } cases[] = {
      {{kMaxInputSide, kMaxInputSide}, true, ""},
      {{kMaxInputSide + 0.9, 1}, true, ""},
      {{kMaxInputSide + 1, 1}, false, "Model input size 2049 x 1 is beyond 2048 x 2048\n"},
      {{1, kMaxInputSide + 1}, false, "Model input size 1 x 2049 is beyond 2048 x 2048\n"},
      {{40000, 40000}, false, "Model input size 40000 x 40000 is beyond 2048 x 2048\n"},
      {{800000000, 1}, false, "Model input size 8e+08 x 1 is beyond 2048 x 2048\n"},
      {{0, 3}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.dump());
    nlohmann::json index = test::echoIndex();
    index["size"] = c.size;
    const auto path = dir_ / "sized.pack";
    test::writeFeaturePack(path, test::echoNet(), index);
    ImgHash engine;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(engine, path), c.loads);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(ImgHashSimilarity, IsTheCosineOfTheVectors) {
  ImgHash engine;
  Feature a(1024);
  for (int i = 0; i < 1024; ++i) a[i] = std::sin(0.37f * i) + 0.1f;
  Feature negated(a);
  Feature scaled(a);
  for (float& v : negated) v = -v;
  for (float& v : scaled) v *= 123.5f;
  const Feature zero(1024, 0.0f);
  // Three float sums of 1024 products that do not cancel, each within 1024
  // roundings of its value; the square roots halve two of those and the
  // division adds one.
  const double tolerance = (1024 + 512 + 512 + 4) * test::kFloatRounding;
  EXPECT_NEAR(engine.similarity(a.data(), a.data()), 1.0f, tolerance);
  EXPECT_NEAR(engine.similarity(a.data(), negated.data()), -1.0f, tolerance);
  EXPECT_NEAR(engine.similarity(a.data(), scaled.data()), 1.0f, tolerance);
  EXPECT_TRUE(std::isnan(engine.similarity(a.data(), zero.data())));
}

}  // namespace
}  // namespace zenko
