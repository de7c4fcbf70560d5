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

AggdMoments aggdMoments(const cv::Mat& values) {
  CV_Assert(values.type() == CV_64FC1);
  AggdMoments m;
  for (int i = 0; i < values.rows; ++i) {
    const double* row = values.ptr<double>(i);
    for (int j = 0; j < values.cols; ++j) {
      const double v = row[j];
      if (v < 0) {
        ++m.negatives;
        m.sumLeft += v * v;
      } else if (v > 0) {
        ++m.positives;
        m.sumRight += v * v;
      }
      m.sumAbs += std::abs(v);
    }
  }
  m.count = static_cast<double>(values.total());
  return m;
}

double AggdMoments::normalisedRatio(double leftStd, double rightStd) const {
  const double gammaHat = leftStd / rightStd;
  const double meanAbs = sumAbs / count;
  const double rHat = meanAbs * meanAbs / ((sumLeft + sumRight) / count);
  return rHat * (gammaHat * gammaHat * gammaHat + 1) * (gammaHat + 1) /
         ((gammaHat * gammaHat + 1) * (gammaHat * gammaHat + 1));
}

AggdFit fitAggdByTable(const cv::Mat& values) {
  AggdMoments m = aggdMoments(values);
  if (m.negatives == 0) m.negatives = 1;
  if (m.positives == 0) m.positives = 1;

  const double leftStd = std::sqrt(m.sumLeft / m.negatives);
  const double rightStd = std::sqrt(m.sumRight / m.positives);
  const double rHatNorm = m.normalisedRatio(leftStd, rightStd);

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

void fitAggd(const cv::Mat& values, double* sigmaL, double* sigmaR, double* alpha) {
  const AggdMoments m = aggdMoments(values);
  *sigmaL = std::sqrt(m.sumLeft / static_cast<double>(m.negatives));
  *sigmaR = std::sqrt(m.sumRight / static_cast<double>(m.positives));
  const double rHatNorm = m.normalisedRatio(*sigmaL, *sigmaR);

  // r(a) rises with a: the search stops at the first step that moves away
  // from the ratio.
  float a = 0.2f;
  float best = 0;
  double previous = 1e10;
  do {
    const float g2 = std::tgamma(2.0f / a);
    const float r = g2 * g2 / (std::tgamma(1.0f / a) * std::tgamma(3.0f / a));
    const double difference = std::abs(static_cast<double>(r) - rHatNorm);
    if (difference > previous) break;
    previous = difference;
    best = a;
    a += 0.001f;
  } while (a < 10);
  *alpha = best;
}

}  // namespace zenko
