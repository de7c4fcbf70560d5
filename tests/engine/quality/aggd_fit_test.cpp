#include "engine/quality/aggd_fit.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace zenko {
namespace {

// n values of which the first `nonZero` are `value` and the rest 0: with one
// sign only, the normalised ratio is nonZero / n.
cv::Mat withRatio(int nonZero, int n, double value) {
  cv::Mat values = cv::Mat::zeros(1, n, CV_64F);
  values.colRange(0, nonZero).setTo(value);
  return values;
}

TEST(FitAggdByTable, NormalSamplesHaveShapeTwo) {
  cv::Mat values(512, 512, CV_64F);
  cv::RNG rng(21);
  rng.fill(values, cv::RNG::NORMAL, 0.0, 3.0);
  const AggdFit fit = fitAggdByTable(values);
  // Sampling error of 512 x 512 samples (the same everywhere: the seed fixes
  // them): the shape within 0.01 of 2 (0.009 here, in the table's steps of
  // 0.001), the scales, which follow the shape through its Gamma-function
  // ratio, within 0.05 (0.02 here).
  EXPECT_NEAR(fit.alpha, 2.0, 0.01);
  // For shape 2 the scale is √2 times the deviation.
  EXPECT_NEAR(fit.betaL, 3.0 * std::sqrt(2.0), 0.05);
  EXPECT_NEAR(fit.betaR, 3.0 * std::sqrt(2.0), 0.05);
}

TEST(FitAggdByTable, TakesTheNearestTableEntry) {
  const auto& r = aggdShapeTable();
  const int n = 100000;
  const struct {
    const char* what;
    cv::Mat values;
    double alpha;
  } cases[] = {
      {"ratio r(0.2)", withRatio(static_cast<int>(std::lround(r[0] * n)), n, 2.5), 0.2},
      {"ratio r(0.201)", withRatio(static_cast<int>(std::lround(r[1] * n)), n, 1.5), 0.201},
      {"ratio below the table", withRatio(n / 100, n, 1.0), 0.2},
      {"Laplacian ratio 1/2 (x, -x, 0, 0)", (cv::Mat_<double>(1, 4) << 4, -4, 0, 0), 1.0},
  };
  // The table's entries are 0.2 + 0.001 k, a few double roundings away.
  for (const auto& c : cases) EXPECT_NEAR(fitAggdByTable(c.values).alpha, c.alpha, 1e-12) << c.what;
}

TEST(FitAggdByTable, AllZerosTakeTheFirstShape) {
  const AggdFit fit = fitAggdByTable(cv::Mat::zeros(8, 8, CV_64F));
  EXPECT_DOUBLE_EQ(fit.alpha, 0.2);
  EXPECT_EQ(fit.betaL, 0);
  EXPECT_EQ(fit.betaR, 0);
}

}  // namespace
}  // namespace zenko
