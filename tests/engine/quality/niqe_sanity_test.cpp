// The built-in model ranks distorted versions of photos it was not trained
// on above the originals, and stronger distortions above milder ones.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/quality/niqe.h"
#include "tests/engine/quality/nature_photo.h"

namespace zenko {
namespace {

cv::Mat blurred(const cv::Mat& image, double sigma) {
  cv::Mat out;
  cv::GaussianBlur(image, out, cv::Size(), sigma);
  return out;
}

cv::Mat jpeg(const cv::Mat& image, int quality) {
  std::vector<uchar> bytes;
  cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
  return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

cv::Mat noisy(const cv::Mat& image, double sigma) {
  cv::Mat noise(image.size(), CV_32FC3);
  cv::RNG rng(17);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
  cv::Mat out;
  image.convertTo(out, CV_32FC3);
  out += noise;
  out.convertTo(out, CV_8UC3);
  return out;
}

TEST(NiqeSanity, DistortionsScoreAboveTheOriginal) {
  const struct {
    const char* kind;
    cv::Mat (*distort)(const cv::Mat&, double);
    double levels[3];  // mildest first
  } kinds[] = {
      {"Gaussian blur sigma", blurred, {1, 2, 4}},
      {"JPEG quality", [](const cv::Mat& m, double q) { return jpeg(m, static_cast<int>(q)); }, {50, 20, 10}},
      {"Gaussian noise sigma", noisy, {5, 10, 20}},
  };
  const NIQE niqe;
  for (const char* name : {"LadyBird.jpg", "Dune.jpg"}) {
    const cv::Mat photo = test::naturePhoto(name);
    ASSERT_FALSE(photo.empty());
    cv::Mat half;
    cv::resize(photo, half, cv::Size(photo.cols / 2, photo.rows / 2), 0, 0, cv::INTER_AREA);
    const double original = niqe.score(half);
    for (const auto& kind : kinds) {
      double scores[3];
      for (int i = 0; i < 3; ++i) {
        scores[i] = niqe.score(kind.distort(half, kind.levels[i]));
        EXPECT_GT(scores[i], original) << name << ", " << kind.kind << " " << kind.levels[i];
      }
      EXPECT_GT(scores[2], scores[0]) << name << ", " << kind.kind;
    }
  }
}

}  // namespace
}  // namespace zenko
