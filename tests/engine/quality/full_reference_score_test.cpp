#include "engine/quality/full_reference_score.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/quality.hpp>

#include "engine/quality/quality_metric_code.h"
#include "tests/engine/quality/nature_photo.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

constexpr double kUntouched = -12345;
constexpr int kCodes[] = {kGmsdCompare, kSsimCompare, kPsnrCompare};

class FullReferenceScoreTest : public ::testing::Test {
 protected:
  // A crop of a photo, so that every metric sees texture.
  std::string write(const std::string& name, const cv::Mat& image) {
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(cv::imwrite(path, image));
    return path;
  }

  cv::Mat photo(int width = 96, int height = 64) {
    const cv::Mat full = test::naturePhoto("LadyBird.jpg");
    return full(cv::Rect(600, 400, width, height)).clone();
  }

  cv::Mat blurred(const cv::Mat& image, double sigma) {
    cv::Mat out;
    cv::GaussianBlur(image, out, cv::Size(0, 0), sigma);
    return out;
  }

  double score(const std::string& a, const std::string& b, int code,
               const FullReferenceSteps& steps = FullReferenceSteps::standard()) {
    double value = kUntouched;
    const int result = computeFullReferenceScore(a.c_str(), b.c_str(), code, &value, images_, metrics_, steps);
    EXPECT_EQ(result == 0, value != kUntouched) << "a result is written exactly on success";
    return value;
  }

  test::TempDir dir_;
  ImageCache images_{kQualityCacheSize, kQualityCacheElasticity};
  QualityCache metrics_{kQualityCacheSize, kQualityCacheElasticity};
};

TEST_F(FullReferenceScoreTest, IdenticalImagesAndEqualChannels) {
  const cv::Mat x = photo();
  const std::string a = write("a.png", x);
  const std::string copy = write("copy.png", x);
  // Identical images: no difference to round, so GMSD is 0 and SSIM 1 but
  // for a few roundings of their means.
  EXPECT_NEAR(score(a, a, kGmsdCompare), 0, 1e-12);
  EXPECT_NEAR(score(a, copy, kSsimCompare), 1, 1e-12);
  EXPECT_EQ(score(a, copy, kPsnrCompare), 100);

  // Only blue equal: that channel's PSNR has no finite value.
  cv::Mat onlyBlue = x.clone();
  onlyBlue.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) {
    p[1] = static_cast<uchar>(255 - p[1]);
    p[2] = static_cast<uchar>(p[2] / 2);
  });
  EXPECT_EQ(score(a, write("blue.png", onlyBlue), kPsnrCompare), 100);
  EXPECT_LT(score(a, write("blurred.png", blurred(x, 1.5)), kPsnrCompare), 100);
}

TEST_F(FullReferenceScoreTest, FailuresLeaveTheResultUntouched) {
  const std::string wide = write("640x480.png", cv::Mat(480, 640, CV_8UC3, cv::Scalar(10, 20, 30)));
  const std::string taller = write("640x481.png", cv::Mat(481, 640, CV_8UC3, cv::Scalar(10, 20, 30)));
  const std::string thin = write("1x5.png", photo(1, 5));
  const std::string text = (dir_ / "not an image.png").string();
  test::writeFile(text, "not an image");
  const std::string missing = (dir_ / "missing.png").string();
  const struct {
    const char* what;
    std::string a, b;
    std::vector<int> codes;
  } cases[] = {
      {"640 x 480 against 640 x 481", wide, taller, {kGmsdCompare, kSsimCompare, kPsnrCompare}},
      {"GMSD of a 1 x 5 image (the module raises an error)", thin, thin, {kGmsdCompare}},
      {"missing first image", missing, wide, {kSsimCompare}},
      {"missing reference", wide, missing, {kSsimCompare}},
      {"not an image", text, text, {kPsnrCompare}},
      {"a code of no comparison", wide, wide, {kNiqeScore, kTorchCompare}},
  };
  for (const auto& c : cases) {
    for (const int code : c.codes) EXPECT_EQ(score(c.a, c.b, code), kUntouched) << c.what << ", code " << code;
  }
}

TEST_F(FullReferenceScoreTest, CachedScoresEqualTheModulesDirectCalls) {
  const cv::Mat x = photo();
  const cv::Mat y = blurred(x, 1.2);
  cv::Mat z = x.clone();
  cv::randn(z, 0, 12);
  z += x;
  const std::string a = write("x.png", x), b = write("y.png", y), c = write("z.png", z);
  const auto direct = [](int code, const cv::Mat& reference, const cv::Mat& other) {
    cv::Scalar values;
    switch (code) {
      case kGmsdCompare:
        values = cv::quality::QualityGMSD::compute(reference, other, cv::noArray());
        break;
      case kSsimCompare:
        values = cv::quality::QualitySSIM::compute(reference, other, cv::noArray());
        break;
      default:
        values = cv::quality::QualityPSNR::compute(reference, other, cv::noArray(), 255);
        break;
    }
    return (values[0] + values[1] + values[2]) / 3;
  };
  // Twice over: the second round takes images and metrics from the caches.
  for (int round = 0; round < 2; ++round) {
    for (const int code : kCodes) {
      EXPECT_DOUBLE_EQ(score(a, b, code), direct(code, x, y)) << "code " << code << " round " << round;
      EXPECT_DOUBLE_EQ(score(a, c, code), direct(code, x, z)) << "code " << code << " round " << round;
    }
  }
  EXPECT_GT(direct(kGmsdCompare, x, y), 0);
}

TEST_F(FullReferenceScoreTest, CachesSkipDecodingAndPreparationUntilAFileChanges) {
  int decodes = 0, preparations = 0;
  const FullReferenceSteps standard = FullReferenceSteps::standard();
  FullReferenceSteps counted;
  counted.decode = [&](const char* path) {
    ++decodes;
    return standard.decode(path);
  };
  counted.prepare = [&](int code, const cv::Mat& reference) {
    ++preparations;
    return standard.prepare(code, reference);
  };
  const cv::Mat image = photo();
  const std::string x = write("x.png", image), y = write("y.png", blurred(image, 1)),
                    z = write("z.png", blurred(image, 2));

  const double xy = score(x, y, kSsimCompare, counted);
  score(x, z, kSsimCompare, counted);
  EXPECT_EQ(decodes, 3);
  EXPECT_EQ(preparations, 1) << "one SSIM object on X serves both";
  EXPECT_EQ(score(x, y, kSsimCompare, counted), xy);
  EXPECT_EQ(decodes, 3);
  score(y, x, kSsimCompare, counted);
  score(x, y, kGmsdCompare, counted);
  EXPECT_EQ(decodes, 3);
  EXPECT_EQ(preparations, 3) << "a new first image or a new metric is prepared";

  // Rewritten, X has a new identity: it is read and prepared again.
  write("x.png", blurred(image, 0.8));
  const double rewritten = score(x, y, kSsimCompare, counted);
  EXPECT_EQ(decodes, 4);
  EXPECT_EQ(preparations, 4);
  EXPECT_NE(rewritten, xy);
}

}  // namespace
}  // namespace zenko
