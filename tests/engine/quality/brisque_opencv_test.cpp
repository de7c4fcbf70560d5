// The BRISQUE score against OpenCV's own (cv::quality::QualityBRISQUE with
// opencv-data's LIVE model and range files), through the model pack that
// the build converts from that model.
#include <libsvm/svm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ml.hpp>
#include <opencv2/quality.hpp>

#include "engine/quality/brisque_features.h"
#include "engine/quality/libsvm_model_text.h"
#include "engine/quality/my_brisque.h"
#include "modelpack/model_pack_reader.h"
#include "tests/engine/quality/nature_photo.h"
#include "tests/support/temp_dir.h"
#include "tools/brisque_model.h"

namespace zenko {
namespace {

const std::string kRangeFile = "/usr/share/opencv4/quality/brisque_range_live.yml";

// The photo at 640 pixels wide.
cv::Mat photo640(const char* name) {
  cv::Mat photo = test::naturePhoto(name);
  cv::resize(photo, photo, cv::Size(640, photo.rows * 640 / photo.cols), 0, 0, cv::INTER_AREA);
  return photo;
}

cv::Mat blurred(const cv::Mat& image) {
  cv::Mat out;
  cv::GaussianBlur(image, out, cv::Size(0, 0), 2);
  return out;
}

cv::Mat jpeg10(const cv::Mat& image) {
  std::vector<uchar> bytes;
  cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, 10});
  return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

TEST(BrisqueModelPack, PredictsAsOpenCvsModelItWasConvertedFrom) {
  ModelPackReader reader;
  ASSERT_TRUE(reader.open(ZENKO_BRISQUE_PACK));
  const auto entry = reader.openEntry(kWeightsEntry, 0);
  ASSERT_TRUE(entry && !entry->inMemory()) << "weights entry 0, plain";
  const std::optional<std::string> bytes = entry->bytes();
  ASSERT_TRUE(bytes);
  const std::optional<std::size_t> length = libsvmModelLength(*bytes);
  ASSERT_EQ(length, bytes->size());
  EXPECT_NE(reader.readIndex().dump().find("opencv-data"), std::string::npos) << "the JSON entry names the origin";

  test::TempDir dir;
  test::writeFile(dir / "model.txt", *bytes);
  svm_model* model = svm_load_model((dir / "model.txt").c_str());
  ASSERT_NE(model, nullptr);
  const cv::Ptr<cv::ml::SVM> svm = cv::ml::SVM::load(tools::kLiveModelFile);
  ASSERT_FALSE(svm.empty());
  const cv::Mat vectors = svm->getSupportVectors();
  ASSERT_EQ(vectors.rows, 774);

  // Points near the support vectors, where the kernels do not vanish.
  cv::RNG rng(7);
  for (int i = 0; i < vectors.rows; i += 7) {
    cv::Mat point = vectors.row(i).clone();
    cv::Mat shift(point.size(), CV_32F);
    rng.fill(shift, cv::RNG::UNIFORM, -0.1, 0.1);
    point += shift;
    std::vector<svm_node> nodes;
    for (int k = 0; k < point.cols; ++k) nodes.push_back({k + 1, point.at<float>(k)});
    nodes.push_back({-1, 0});
    // OpenCV's SVM works in float, libsvm in double: 774 kernel terms with
    // coefficients up to 1024 cancel to a score below 100, and float's
    // rounding of terms that size leaves a few thousandths (0.0024 here, on
    // OpenCV's AVX2 and SSE paths alike).
    EXPECT_NEAR(svm_predict(model, nodes.data()), svm->predict(point), 0.005) << "support vector " << i;
  }
  svm_free_and_destroy_model(&model);
}

TEST(BrisqueFeaturesAgainstOpenCv, AgreeOnPhotosAndBlurredPhotos) {
  cv::Mat range;
  cv::FileStorage(kRangeFile, cv::FileStorage::READ)["range"] >> range;
  ASSERT_EQ(range.size(), cv::Size(36, 2));
  for (const char* name : {"LadyBird.jpg", "Dune.jpg"}) {
    const cv::Mat photo = photo640(name);
    for (const auto& [what, image] : {std::pair<const char*, cv::Mat>{"", photo}, {" blurred", blurred(photo)}}) {
      std::vector<double> ours;
      computeBrisqueFeatures(image, ours);
      cv::Mat theirs;
      cv::quality::QualityBRISQUE::computeFeatures(image, theirs);
      ASSERT_EQ(theirs.total(), ours.size());
      theirs.convertTo(theirs, CV_64F);
      for (int k = 0; k < kBrisqueFeatures; ++k) {
        // Not rounding but the methods part these: OpenCV's module fits the
        // shapes otherwise and in float. Measured at most 0.16 for a shape.
        // The shapes: the coefficients' (0 and 18) and the products' (2, 6, 10, 14 and on).
        const bool shape = k % kBrisqueScaleFeatures == 0 || k % kBrisqueScaleFeatures % 4 == 2;
        const double tolerance = shape ? 0.3 : 0.02 * (range.at<float>(1, k) - range.at<float>(0, k));
        EXPECT_NEAR(ours[k], theirs.at<double>(k), tolerance) << name << what << " feature " << k + 1;
      }
    }
  }
}

TEST(BrisqueScore, IsCloseToOpenCvsAndRisesWithBlurAndJpegArtefacts) {
  MyBrisque brisque;
  ASSERT_EQ(brisque.loadModel(ZENKO_BRISQUE_PACK), 0);
  test::TempDir dir;
  for (const char* name : {"LadyBird.jpg", "Dune.jpg"}) {
    const cv::Mat photo = photo640(name);
    const struct {
      const char* what;
      cv::Mat image;
    } versions[] = {{"", photo}, {" blurred", blurred(photo)}, {" JPEG 10", jpeg10(photo)}};
    double original = 0;
    for (const auto& version : versions) {
      const std::string path = (dir / (std::string(name) + version.what + ".png")).string();
      ASSERT_TRUE(cv::imwrite(path, version.image));
      double score = 0;
      ASSERT_EQ(brisque.score(path.c_str(), &score), 0) << name << version.what;
      const double theirs = cv::quality::QualityBRISQUE::compute(version.image, tools::kLiveModelFile, kRangeFile)[0];
      // The features' differences above, through the model: 1.9 here (2.7
      // with OpenCV held to SSE).
      EXPECT_NEAR(score, theirs, 5) << name << version.what;
      if (version.image.data == photo.data) {
        original = score;
      } else {
        EXPECT_GT(score, original) << name << version.what;
      }
    }
  }
}

}  // namespace
}  // namespace zenko
