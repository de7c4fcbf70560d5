// The scorer against an independent NIQE written with numpy and scipy
// (niqe_reference.py), run by Debian's own Python.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/quality/niqe.h"
#include "engine/quality/niqe_pristine_model.h"
#include "host/platform/run_program.h"
#include "tests/engine/quality/nature_photo.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

template <typename T>
void append(std::string& out, const T* values, std::size_t count) {
  out.append(reinterpret_cast<const char*>(values), count * sizeof(T));
}

TEST(NiqeReference, FeaturesAndScoreMatchNumpy) {
  // Even sizes, so that the halving is a 2 x 2 mean in both; equal colour
  // channels, so that the grey conversion is exact; a crop of sand without
  // flat patches, whose coefficients would be rounding noise around zero
  // whose signs the two need not share.
  const cv::Mat photo = test::naturePhoto("Dune.jpg");
  ASSERT_FALSE(photo.empty());
  cv::Mat grey;
  cv::cvtColor(photo(cv::Rect(512, 768, 384, 256)), grey, cv::COLOR_BGR2GRAY);
  grey = grey.clone();
  cv::Mat image;
  cv::merge(std::vector<cv::Mat>{grey, grey, grey}, image);

  std::string input;
  const std::int32_t size[2] = {grey.rows, grey.cols};
  append(input, size, 2);
  append(input, grey.data, grey.total());
  append(input, kNiqePristineMean, kNiqeFeatures);
  append(input, kNiqePristineCov, kNiqeFeatures * kNiqeFeatures);
  test::TempDir dir;
  test::writeFile(dir / "in", input);

  const std::string script = std::string(ZENKO_SOURCE_DIR) + "/tests/engine/quality/niqe_reference.py";
  const ProgramRun run =
      runProgram({"/usr/bin/python3", script, (dir / "in").string(), (dir / "out").string()}, 300000, 1 << 20);
  ASSERT_TRUE(run.finished && run.exitCode == 0)
      << run.err << "\n(python3-numpy and python3-scipy: run scripts/install-deps.sh)";

  const NiqeBlocks blocks = computeNiqeBlocks(image);
  const std::string output = test::readText(dir / "out");
  ASSERT_EQ(output.size(), (blocks.features.total() + 1) * sizeof(double));
  const cv::Mat expected(blocks.features.rows, kNiqeFeatures, CV_64F, const_cast<char*>(output.data()));
  ASSERT_EQ(blocks.features.rows, 24);
  // Both in double, along different roads (numpy's filters and sums against
  // OpenCV's): the features differ by 5e-14 here, the score by 7e-13 of it.
  for (int b = 0; b < blocks.features.rows; ++b) {
    for (int f = 0; f < kNiqeFeatures; ++f) {
      EXPECT_NEAR(blocks.features.at<double>(b, f), expected.at<double>(b, f), 1e-9)
          << "block " << b << " feature " << f + 1;
    }
  }
  double expectedScore;
  std::memcpy(&expectedScore, output.data() + output.size() - sizeof(double), sizeof(double));
  const double score = NIQE().score(image);
  EXPECT_NEAR(score, expectedScore, 1e-6 * expectedScore);
  EXPECT_GT(score, 0);
}

}  // namespace
}  // namespace zenko
