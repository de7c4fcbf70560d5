#include "engine/quality/aggd_fit.h"

#include <cmath>

namespace zenko {

const std::array<double, kAggdShapeCount>& aggdShapeTable() {
  static const std::array<double, kAggdShapeCount> table = [] {
    std::array<double, kAggdShapeCount> r{};
    for (int k = 0; k < kAggdShapeCount; ++k) {
      const double a = aggdShape(k);
      const double g2 = std::tgamma(2.0 / a);
      r[k] = g2 * g2 / (std::tgamma(1.0 / a) * std::tgamma(3.0 / a));
    }
    return r;
  }();
  return table;
}

AggdFit fitAggdByTable(const cv::Mat& values) {
  CV_Assert(values.type() == CV_64FC1);
  long negatives = 0, positives = 0;
  double sumLeft = 0, sumRight = 0, sumAbs = 0, sumSquares = 0;
  for (int i = 0; i < values.rows; ++i) {
    const double* row = values.ptr<double>(i);
    for (int j = 0; j < values.cols; ++j) {
      const double v = row[j], square = v * v;
      if (v < 0) {
        ++negatives;
        sumLeft += square;
      } else if (v > 0) {
        ++positives;
        sumRight += square;
      }
      sumAbs += std::abs(v);
      sumSquares += square;
    }
  }
  if (negatives == 0) negatives = 1;
  if (positives == 0) positives = 1;

  const double leftStd = std::sqrt(sumLeft / negatives);
  const double rightStd = std::sqrt(sumRight / positives);
  const double gammaHat = leftStd / rightStd;
  const double n = static_cast<double>(values.total());
  const double meanAbs = sumAbs / n;
  const double rHat = meanAbs * meanAbs / (sumSquares / n);
  const double rHatNorm = rHat * (gammaHat * gammaHat * gammaHat + 1) * (gammaHat + 1) /
                          ((gammaHat * gammaHat + 1) * (gammaHat * gammaHat + 1));

  // The best starts at index 0, so a ratio that is not a number (no value
  // differs from zero) gives the first shape rather than no shape at all.
  const auto& table = aggdShapeTable();
  int best = 0;
  double bestDistance = (table[0] - rHatNorm) * (table[0] - rHatNorm);
  for (int k = 1; k < kAggdShapeCount; ++k) {
    const double distance = (table[k] - rHatNorm) * (table[k] - rHatNorm);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = k;
    }
  }

  AggdFit fit;
  fit.alpha = aggdShape(best);
  const double scale = std::sqrt(std::tgamma(1.0 / fit.alpha) / std::tgamma(3.0 / fit.alpha));
  fit.betaL = leftStd * scale;
  fit.betaR = rightStd * scale;
  return fit;
}

}  // namespace zenko

