#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/quality/aggd_fit.h"
#include "engine/quality/brisque.h"
#include "engine/quality/brisque_features.h"
#include "engine/quality/my_brisque.h"
#include "tests/engine/quality/nature_photo.h"
#include "tests/support/temp_dir.h"
#include "tools/model_pack_writer.h"

namespace zenko {
namespace {

using tools::ModelPackWriter;

constexpr double kUntouched = -12345;
constexpr int kSamples = 1000000;

struct Fit {
  double sigmaL, sigmaR, alpha;
};

// Fits samples drawn by `draw`.
template <class Draw>
Fit fitSamples(Draw draw) {
  std::mt19937_64 random(20);
  cv::Mat values(1000, kSamples / 1000, CV_64F);
  for (auto it = values.begin<double>(); it != values.end<double>(); ++it) *it = draw(random);
  Fit fit{};
  fitAggd(values, &fit.sigmaL, &fit.sigmaR, &fit.alpha);
  return fit;
}

TEST(FitAggd, FindsTheShapeAndTheSideDeviationsOfKnownDistributions) {
  std::normal_distribution<double> normal(0, 1.5);
  // A million samples (the same everywhere: the seed fixes them): sampling
  // error about a thousandth of the scales and a few thousandths of the
  // shape (at most 0.002 here).
  const Fit gaussian = fitSamples([&](std::mt19937_64& r) { return normal(r); });
  EXPECT_NEAR(gaussian.alpha, 2, 0.02);
  EXPECT_NEAR(gaussian.sigmaL, 1.5, 0.015);
  EXPECT_NEAR(gaussian.sigmaR, 1.5, 0.015);

  std::exponential_distribution<double> exponential(1);
  std::bernoulli_distribution sign;
  const Fit laplace = fitSamples([&](std::mt19937_64& r) { return sign(r) ? exponential(r) : -exponential(r); });
  EXPECT_NEAR(laplace.alpha, 1, 0.02);

  // Half-normal sides of deviations 1 (left) and 2 (right).
  std::normal_distribution<double> unit(0, 1);
  const Fit asymmetric = fitSamples([&](std::mt19937_64& r) {
    const double v = std::abs(unit(r));
    return sign(r) ? 2 * v : -v;
  });
  EXPECT_NEAR(asymmetric.sigmaL, 1, 0.01);
  EXPECT_NEAR(asymmetric.sigmaR, 2, 0.02);
}

// A linear regression of one support vector, the unit vector of feature
// `k`: its prediction is the scaled feature k itself.
std::string unitModel(int k, int totalSv = 1) {
  return "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv " + std::to_string(totalSv) +
         "\nrho 0\nSV\n1 " + std::to_string(k) + ":1\n";
}

// A linear regression on the sum of all scaled features: not a number when
// any feature is not.
std::string sumModel() {
  std::string model = "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0\nSV\n1";
  for (int k = 1; k <= kBrisqueFeatures; ++k) model += " " + std::to_string(k) + ":1";
  return model + "\n";
}

cv::Mat photoCrop() { return test::naturePhoto("Dune.jpg")(cv::Rect(400, 500, 320, 240)).clone(); }

TEST(Brisque, FeedsEachFeatureScaledByItsRangeToTheModel) {
  const cv::Mat image = photoCrop();
  std::vector<double> features;
  computeBrisqueFeatures(image, features);
  ASSERT_EQ(features.size(), 36u);
  for (const double f : features) EXPECT_TRUE(std::isfinite(f));

  // Feature k, its range's minimum and maximum.
  const struct {
    int k;
    float min, max;
  } cases[] = {
      {1, 0.336999f, 9.999411f}, {18, 0.000421f, 0.533133f}, {19, 0.436998f, 3.639918f}, {36, 0.000351f, 0.534484f}};
  Brisque brisque;
  for (const auto& c : cases) {
    ASSERT_TRUE(brisque.loadModel(unitModel(c.k) + "trailing bytes of the entry\n")) << c.k;
    double value = kUntouched;
    ASSERT_TRUE(brisque.predict(image, &value));
    const float width = c.max - c.min;
    // The model's one-term kernel sum and the range scaling: a few double
    // operations on values within [-1, 1] on both sides.
    EXPECT_NEAR(value, 2.0 / width * (features[c.k - 1] - c.min) - 1, 1e-12) << "feature " << c.k;
  }
  EXPECT_FALSE(brisque.loadModel(unitModel(1, 2))) << "the second support vector lies beyond the bytes";
  double value = kUntouched;
  EXPECT_FALSE(brisque.predict(image, &value)) << "a failed load leaves no model";
  EXPECT_EQ(value, kUntouched);
}

// libsvm trusts its model text; anything but a regression over the 36
// features, written as libsvm writes one, must not reach it.
TEST(Brisque, HandsLibsvmOnlyARegressionOverTheFeatures) {
  const std::string linear = "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0.5\n";
  const std::string vector = "SV\n0.75 1:0.5 7:-1 36:0.25\n";
  const cv::Mat image = photoCrop();

  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } refused[] = {
      // Each of these three killed the service, at start-up or at the first score.
      {"classifier without nr_sv", "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0\n" + vector,
       "line 1: svm_type c_svc is not a regression"},
      {"precomputed kernel",
       "svm_type epsilon_svr\nkernel_type precomputed\nnr_class 2\ntotal_sv 1\nrho 0\nSV\n1 0:100000000\n",
       "line 2: kernel_type precomputed is not computed from the features"},
      {"three classes, one coefficient a line",
       "svm_type epsilon_svr\nkernel_type linear\nnr_class 3\ntotal_sv 1\nrho 0 0 0\nSV\n0.5\n",
       "line 5: rho takes one value"},
      {"nr_class 3", "svm_type nu_svr\nkernel_type linear\nnr_class 3\ntotal_sv 1\nrho 0\n" + vector,
       "line 3: nr_class 3 is not usable"},
      {"one_class", "svm_type one_class\nkernel_type rbf\ngamma 1\nnr_class 2\ntotal_sv 1\nrho 0\n" + vector,
       "line 1: svm_type one_class is not a regression"},
      {"rbf without gamma", "svm_type epsilon_svr\nkernel_type rbf\nnr_class 2\ntotal_sv 1\nrho 0\n" + vector,
       "kernel_type rbf needs gamma"},
      {"polynomial without coef0",
       "svm_type epsilon_svr\nkernel_type polynomial\ndegree 2\ngamma 1\nnr_class 2\ntotal_sv 1\nrho 0\n" + vector,
       "kernel_type polynomial needs coef0"},
      {"degree beyond an int",
       "svm_type epsilon_svr\nkernel_type polynomial\ndegree 4294967298\ngamma 1\ncoef0 0\nnr_class 2\n"
       "total_sv 1\nrho 0\n" +
           vector,
       "line 3: degree 4294967298 is not usable"},
      {"rho before nr_class", "svm_type epsilon_svr\nkernel_type linear\nrho 0\nnr_class 2\ntotal_sv 1\n" + vector,
       "line 3: rho before nr_class"},
      {"key given twice", linear + "nr_class 2\n" + vector, "line 6: nr_class given twice"},
      {"classifier's key", linear + "nr_sv 1 0\n" + vector, "line 6: \"nr_sv 1 0\" is not a line"},
      {"gamma not a number",
       "svm_type epsilon_svr\nkernel_type rbf\ngamma nan\nnr_class 2\ntotal_sv 1\nrho 0\n" + vector,
       "line 3: gamma nan is not usable"},
      {"text after SV", linear + "SV 1:0.5\n0.5 1:1\n", "line 6: \"SV\" stands alone"},
      {"no coefficient", linear + "SV\n1:0.5 2:0.5\n", "line 7: a support vector starts with its one coefficient"},
      {"index 0", linear + "SV\n1 0:0.5\n", "line 7: index 0 is not above 0"},
      {"index 37", linear + "SV\n1 36:1 37:0.5\n", "line 7: index 37 is not above 36 and at most 36"},
      {"falling indices", linear + "SV\n1 2:1 1:0.5\n", "line 7: index 1 is not above 2"},
      {"a word for a value", linear + "SV\n1 1:x\n", "line 7: \"1:x\" is not index:value"},
      {"infinite coefficient", linear + "SV\ninf 1:1\n", "line 7: a support vector starts"},
      // libsvm splits a support vector at blanks and tabs only.
      {"a carriage return within a line", linear + "SV\n1 1:0.5\r2:0.5\n", "line 7: \"1:0.5\r2:0.5\" is not"},
  };
  for (const auto& c : refused) {
    Brisque brisque;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(brisque.loadModel(c.text)) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("BRISQUE model refused: ") + c.reason), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find("can't open model file allmodel\n"), std::string::npos) << c.what;
    double value = kUntouched;
    EXPECT_FALSE(brisque.predict(image, &value)) << c.what;
    EXPECT_EQ(value, kUntouched) << c.what;
  }

  const struct {
    const char* what;
    std::string text;
  } accepted[] = {
      {"linear", linear + vector},
      {"rbf", "svm_type epsilon_svr\nkernel_type rbf\ngamma 0.05\nnr_class 2\ntotal_sv 1\nrho 0.5\n" + vector},
      {"polynomial, nu_svr, probA",
       "svm_type nu_svr\nkernel_type polynomial\ndegree 3\ngamma 0.5\ncoef0 1\nnr_class 2\ntotal_sv 2\nrho -1e-3\n"
       "probA 0.25\nSV\n0.5 1:1\n-0.5 2:1 3:1\n"},
      {"sigmoid",
       "svm_type epsilon_svr\nkernel_type sigmoid\ngamma 0.5\ncoef0 0\nnr_class 2\ntotal_sv 1\nrho 0\n" + vector},
      {"CRLF line ends",
       "svm_type epsilon_svr\r\nkernel_type linear\r\nnr_class 2\r\ntotal_sv 1\r\nrho 0\r\n"
       "SV\r\n1 1:1\r\n"},
      {"no support vectors", "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 0\nrho -2\nSV\n"},
  };
  for (const auto& c : accepted) {
    Brisque brisque;
    ASSERT_TRUE(brisque.loadModel(c.text)) << c.what;
    double value = kUntouched;
    EXPECT_TRUE(brisque.predict(image, &value)) << c.what;
    EXPECT_TRUE(std::isfinite(value)) << c.what;
  }
}

class MyBrisqueTest : public ::testing::Test {
 protected:
  std::string pack(const std::string& name, const ModelPackWriter& writer) {
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(writer.save(path));
    return path;
  }

  std::string image(const std::string& name, const cv::Mat& pixels) {
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(cv::imwrite(path, pixels));
    return path;
  }

  double score(MyBrisque& brisque, const std::string& path) {
    double value = kUntouched;
    const int result = brisque.score(path.c_str(), &value);
    EXPECT_EQ(result == 0, value != kUntouched);
    return value;
  }

  test::TempDir dir_;
};

TEST_F(MyBrisqueTest, LoadsThePlainTextOfWeightsEntryZeroAndReplacesItOnTheNextLoad) {
  const std::string photo = image("photo.png", photoCrop());
  std::vector<double> features;
  computeBrisqueFeatures(photoCrop(), features);

  MyBrisque brisque;
  EXPECT_EQ(score(brisque, photo), kUntouched) << "no model yet";

  ModelPackWriter first;
  first.add(kJsonEntry, R"({"origin": "test"})", true).add(kWeightsEntry, unitModel(1), false);
  ModelPackWriter second;
  // The text ends at its last support vector, whatever follows in the file.
  second.add(kWeightsEntry, unitModel(2), false).add(kJsonEntry, "1:5 2:5\n", false);
  ASSERT_EQ(brisque.loadModel(pack("first.pack", first).c_str()), 0);
  const double one = score(brisque, photo);
  ASSERT_EQ(brisque.loadModel(pack("second.pack", second).c_str()), 0);
  const double two = score(brisque, photo);
  // As in FeedsEachFeatureScaledByItsRangeToTheModel.
  EXPECT_NEAR(one, 2.0 / (9.999411f - 0.336999f) * (features[0] - 0.336999f) - 1, 1e-12);
  EXPECT_NEAR(two, 2.0 / (0.807472f - 0.019667f) * (features[1] - 0.019667f) - 1, 1e-12);
}

TEST_F(MyBrisqueTest, RefusesWhatHoldsNoReadableModel) {
  const std::string model = unitModel(1);
  ModelPackWriter badMagicWriter;
  badMagicWriter.add(kWeightsEntry, model, false);
  tools::ModelPackFields badMagic = badMagicWriter.fields();
  badMagic.header.magic[0] = 'X';
  ASSERT_TRUE(badMagicWriter.save(dir_ / "bad magic.pack", badMagic));
  // The support vectors run on into the next entry.
  const std::size_t cut = model.size() - 4;

  const struct {
    const char* what;
    std::string path;
    std::vector<std::string> messages;
  } cases[] = {
      {"no pack", (dir_ / "missing.pack").string(), {}},
      {"bad magic", (dir_ / "bad magic.pack").string(), {}},
      {"no weights entry", pack("json only.pack", ModelPackWriter().add(kJsonEntry, model, false)), {}},
      {"scrambled",
       pack("scrambled.pack", ModelPackWriter().add(kWeightsEntry, model, true)),
       {"can't open model file allmodel\n"}},
      {"bad header",
       pack("bad header.pack", ModelPackWriter().add(kWeightsEntry, "svm_type bogus\n" + model, false)),
       {"BRISQUE model refused: line 2: svm_type given twice\n", "can't open model file allmodel\n"}},
      {"text longer than the entry",
       pack(
           "longer.pack",
           ModelPackWriter().add(kWeightsEntry, model.substr(0, cut), false).add(kJsonEntry, model.substr(cut), false)),
       {"can't open model file allmodel\n"}},
  };
  for (const auto& c : cases) {
    MyBrisque brisque;
    testing::internal::CaptureStderr();
    EXPECT_EQ(brisque.loadModel(c.path.c_str()), -1) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    for (const std::string& message : c.messages)
      EXPECT_NE(err.find(message), std::string::npos) << c.what << ": " << err;
    if (c.messages.empty()) {
      EXPECT_EQ(err, "") << c.what;
    }
    EXPECT_EQ(score(brisque, image("photo.png", photoCrop())), kUntouched) << c.what;
  }
}

TEST_F(MyBrisqueTest, ImagesWithoutAFiniteScoreFail) {
  MyBrisque brisque;
  ASSERT_EQ(brisque.loadModel(pack("sum.pack", ModelPackWriter().add(kWeightsEntry, sumModel(), false)).c_str()), 0);
  const cv::Mat photo = photoCrop();
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"3 x 3 (half scale 1 x 1)", image("3x3.png", photo(cv::Rect(0, 0, 3, 3)))},
      {"flat", image("flat.png", cv::Mat(64, 64, CV_8UC3, cv::Scalar(90, 120, 150)))},
      {"1 pixel wide", image("1x40.png", photo(cv::Rect(0, 0, 1, 40)))},
      {"1 pixel high", image("40x1.png", photo(cv::Rect(0, 0, 40, 1)))},
      {"not an image", (dir_ / "sum.pack").string()},
  };
  for (const auto& c : cases) EXPECT_EQ(score(brisque, c.path), kUntouched) << c.what;
  EXPECT_NE(score(brisque, image("photo.png", photo)), kUntouched);
}

}  // namespace
}  // namespace zenko
