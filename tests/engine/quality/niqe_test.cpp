#include "engine/quality/niqe.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "engine/quality/niqe_score.h"
#include "engine/quality/sample_statistics.h"
#include "tests/engine/quality/nature_photo.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

// A textured part of a held-out photo.
cv::Mat photoCrop(int width, int height) {
  const cv::Mat photo = test::naturePhoto("LadyBird.jpg");
  if (photo.empty()) return {};
  return photo(cv::Rect(800, 400, width, height)).clone();
}

TEST(Niqe, BlocksOfTheImage) {
  const cv::Mat image = photoCrop(640, 480);
  ASSERT_FALSE(image.empty());
  const NiqeBlocks blocks = computeNiqeBlocks(image);
  EXPECT_EQ(blocks.features.rows, 70);
  EXPECT_EQ(blocks.features.cols, 36);
  EXPECT_EQ(blocks.sharpness.size(), 70u);
}

// Fewer than two complete blocks leave no covariance: reported as 100.
TEST(Niqe, ScoreOfSmallImagesByBlockCount) {
  test::TempDir dir;
  const struct {
    int width, height;
    bool finite;
  } cases[] = {{63, 200, false}, {64, 64, false}, {127, 127, false}, {128, 64, true}, {64, 128, true}};
  for (const auto& c : cases) {
    const cv::Mat image = photoCrop(c.width, c.height);
    ASSERT_FALSE(image.empty());
    const std::string path = (dir / "small.png").string();
    ASSERT_TRUE(cv::imwrite(path, image));
    double result = -1;
    ASSERT_EQ(computeNiqeScore(path.c_str(), &result), 0) << c.width << " x " << c.height;
    if (c.finite) {
      EXPECT_TRUE(std::isfinite(result) && result != 100 && result > 0) << c.width << " x " << c.height;
    } else {
      EXPECT_EQ(result, 100) << c.width << " x " << c.height;
    }
  }
}

TEST(Niqe, UnreadableImageGivesNoResult) {
  test::TempDir dir;
  test::writeFile(dir / "not-an-image.png", "text");
  for (const auto& path : {dir / "missing.png", dir / "not-an-image.png"}) {
    double result = 42;
    EXPECT_EQ(computeNiqeScore(path.c_str(), &result), -1) << path;
    EXPECT_EQ(result, 42);
  }
}

// A uniform area has no statistics but those of its own flatness: every
// grey level scores alike, and a photo's uniform margin adds the same
// blocks whatever its grey level.
TEST(Niqe, UniformAreasScoreAlikeWhateverTheirGreyLevel) {
  const NIQE niqe;
  const double black = niqe.score(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)));
  EXPECT_TRUE(std::isfinite(black));
  for (const int grey : {1, 128, 200, 255}) {
    EXPECT_EQ(niqe.score(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(grey))), black) << "grey " << grey;
  }

  const cv::Mat photo = photoCrop(256, 256);
  ASSERT_FALSE(photo.empty());
  const auto withMargin = [&](int grey) {
    cv::Mat image(256, 640, CV_8UC3, cv::Scalar::all(grey));
    photo.copyTo(image(cv::Rect(0, 0, 256, 256)));
    return computeNiqeBlocks(image).features;
  };
  // Blocks 5 to 9 of each row lie in the margin, clear of the photo at both
  // scales.
  const cv::Mat dark = withMargin(0), light = withMargin(230);
  for (int row = 0; row < 4; ++row) {
    for (int column = 5; column < 10; ++column) {
      const int block = row * 10 + column;
      EXPECT_EQ(cv::norm(dark.row(block), light.row(block), cv::NORM_INF), 0) << "block " << block;
    }
  }
}

// An infinite distance is reported as 100 like a NaN, never passed on.
TEST(Niqe, InfiniteScoreIsReportedAs100) {
  const cv::Mat image = photoCrop(256, 128);
  ASSERT_FALSE(image.empty());
  double mean[kNiqeFeatures] = {}, cov[kNiqeFeatures * kNiqeFeatures] = {};
  for (int i = 0; i < kNiqeFeatures; ++i) cov[i * kNiqeFeatures + i] = 1;
  mean[0] = 1e300;
  const NIQE far(mean, cov);
  ASSERT_TRUE(std::isinf(far.score(image)));
  test::TempDir dir;
  const std::string path = (dir / "image.png").string();
  ASSERT_TRUE(cv::imwrite(path, image));
  double result = -1;
  ASSERT_EQ(computeNiqeScore(path.c_str(), far, &result), 0);
  EXPECT_EQ(result, 100);
}

// With the model made of the image's own blocks the distance is 0; moving
// the model's mean by d along an eigenvector of that covariance makes it
// d / √λ, λ the eigenvalue.
TEST(Niqe, DistanceToTheImagesOwnModel) {
  const cv::Mat image = photoCrop(640, 480);
  ASSERT_FALSE(image.empty());
  cv::Mat mean, cov;
  sampleMeanAndCovariance(computeNiqeBlocks(image).features, mean, cov);
  auto scoreAgainst = [&](const cv::Mat& modelMean) {
    return NIQE(NIQE::Mean(modelMean.ptr<double>(), kNiqeFeatures),
                NIQE::Covariance(cov.ptr<double>(), kNiqeFeatures * kNiqeFeatures))
        .score(image);
  };
  EXPECT_NEAR(scoreAgainst(mean), 0, 1e-9);

  cv::Mat eigenvalues, eigenvectors;
  ASSERT_TRUE(cv::eigen(cov, eigenvalues, eigenvectors));
  for (int k : {0, 5, 12}) {
    const double lambda = eigenvalues.at<double>(k), d = 0.5 * std::sqrt(lambda) * (k + 1);
    const double expected = d / std::sqrt(lambda);
    EXPECT_NEAR(scoreAgainst(mean + d * eigenvectors.row(k)), expected, 1e-6 * expected) << "eigenvector " << k;
  }
}

}  // namespace
}  // namespace zenko
