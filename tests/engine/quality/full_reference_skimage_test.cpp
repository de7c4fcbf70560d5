// PSNR and SSIM against scikit-image (full_reference_skimage.py), run by
// Debian's own Python with Debian's numpy.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/quality/full_reference_score.h"
#include "engine/quality/quality_metric_code.h"
#include "host/platform/run_program.h"
#include "tests/engine/quality/nature_photo.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

cv::Mat jpegCopy(const cv::Mat& image, int quality) {
  std::vector<uchar> bytes;
  cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
  return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

cv::Mat noisyCopy(const cv::Mat& image, double sigma) {
  cv::Mat noise(image.size(), CV_16SC3), wide, out;
  cv::randn(noise, 0, sigma);
  image.convertTo(wide, CV_16SC3);
  wide += noise;
  wide.convertTo(out, CV_8UC3);
  return out;
}

cv::Mat blurredCopy(const cv::Mat& image, double sigma) {
  cv::Mat out;
  cv::GaussianBlur(image, out, cv::Size(0, 0), sigma);
  return out;
}

TEST(FullReferenceAgainstScikitImage, PsnrAndSsimAgreeOnPhotosAndTheirDegradedCopies) {
  test::TempDir dir;
  struct Pair {
    std::string what, reference, other, file;
  };
  std::vector<Pair> pairs;
  for (const char* name : {"LadyBird.jpg", "Dune.jpg"}) {
    cv::Mat photo = test::naturePhoto(name);
    ASSERT_FALSE(photo.empty());
    cv::resize(photo, photo, cv::Size(640, photo.rows * 640 / photo.cols), 0, 0, cv::INTER_AREA);
    ASSERT_GE(photo.rows, 320);
    const struct {
      const char* what;
      cv::Mat image;
    } copies[] = {
        {"blurred", blurredCopy(photo, 2)},
        {"noisy", noisyCopy(photo, 10)},
        {"JPEG 20", jpegCopy(photo, 20)},
    };
    const std::string reference = (dir / (std::string(name) + ".png")).string();
    ASSERT_TRUE(cv::imwrite(reference, photo));
    for (const auto& copy : copies) {
      Pair pair{std::string(name) + " " + copy.what, reference,
                (dir / (std::string(name) + " " + copy.what + ".png")).string(),
                (dir / (std::string(name) + " " + copy.what + ".pair")).string()};
      ASSERT_TRUE(cv::imwrite(pair.other, copy.image));
      std::string bytes;
      const std::int32_t size[2] = {photo.rows, photo.cols};
      bytes.append(reinterpret_cast<const char*>(size), sizeof size);
      for (const cv::Mat& image : {photo, copy.image})
        bytes.append(reinterpret_cast<const char*>(image.data), image.total() * 3);
      test::writeFile(pair.file, bytes);
      pairs.push_back(pair);
    }
  }

  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(ZENKO_SOURCE_DIR) + "/tests/engine/quality/full_reference_skimage.py"};
  for (const Pair& pair : pairs) argv.push_back(pair.file);
  const ProgramRun run = runProgram(argv, 300000, 1 << 20);
  ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err << "\n(python3-skimage: run scripts/install-deps.sh)";

  ImageCache images(kQualityCacheSize, kQualityCacheElasticity);
  QualityCache metrics(kQualityCacheSize, kQualityCacheElasticity);
  std::istringstream lines(run.out);
  for (const Pair& pair : pairs) {
    double expectedPsnr = 0, expectedSsim = 0;
    ASSERT_TRUE(lines >> expectedPsnr >> expectedSsim) << run.out;
    double psnr = 0, ssim = 0;
    ASSERT_EQ(
        computeFullReferenceScore(pair.reference.c_str(), pair.other.c_str(), kPsnrCompare, &psnr, images, metrics), 0);
    ASSERT_EQ(
        computeFullReferenceScore(pair.reference.c_str(), pair.other.c_str(), kSsimCompare, &ssim, images, metrics), 0);
    // PSNR: both sum squared differences of bytes, exact integers in
    // double; only the mean and the logarithm round.
    EXPECT_NEAR(psnr, expectedPsnr, 1e-6 * expectedPsnr) << pair.what;
    // SSIM: the methods differ at the image's edges and in precision
    // (OpenCV's maps in float): 0.003 here.
    EXPECT_NEAR(ssim, expectedSsim, 0.01) << pair.what;
    EXPECT_LT(ssim, 0.99) << pair.what << ": the copy differs visibly";
  }
}

}  // namespace
}  // namespace zenko
