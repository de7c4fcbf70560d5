#pragma once
// Fits of an asymmetric generalised Gaussian distribution (AGGD) to
// natural-scene coefficients: by a shape table, as the NIQE features use it,
// and by a stepwise shape search, as the BRISQUE features use it.
#include <array>

#include <opencv2/core/mat.hpp>

namespace zenko {

inline constexpr int kAggdShapeCount = 9801;

// r(a) = Γ(2/a)² / (Γ(1/a) Γ(3/a)) for a = aggdShape(k), k = 0 to 9800, in
// double precision; made on first use, then read-only (safe from any thread).
const std::array<double, kAggdShapeCount>& aggdShapeTable();

// The shape a of table index k: 0.2 + 0.001 k.
inline double aggdShape(int k) { return 0.2 + 0.001 * k; }

// The sums both fits start from, over a one-channel double matrix.
struct AggdMoments {
  long negatives = 0;
  long positives = 0;   // zeros count for neither side
  double sumLeft = 0;   // squares of the negative values
  double sumRight = 0;  // squares of the positive values
  double sumAbs = 0;
  double count = 0;  // all values

  // The moment ratio (mean |x|)² / mean x², corrected for the asymmetry of
  // the two side deviations.
  double normalisedRatio(double leftStd, double rightStd) const;
};

AggdMoments aggdMoments(const cv::Mat& values);

struct AggdFit {
  double alpha = 0;  // shape
  double betaL = 0;  // left scale
  double betaR = 0;  // right scale
};

// Fits the values of a one-channel double matrix. The shape is the table
// entry nearest to the values' normalised moment ratio (lowest index on a
// tie); values without a ratio (all zeros) take the first entry, 0.2.
AggdFit fitAggdByTable(const cv::Mat& values);

// Fits the values of a one-channel double matrix: the side deviations
// √(mean square) of the negative and of the positive values, and the shape
// found by stepping a from 0.2 by 0.001 (single precision) while the
// distance of r(a) (single-precision gamma) to the moment ratio does not
// grow, up to 10. Values without one side give deviations and a shape
// without a value.
void fitAggd(const cv::Mat& values, double* sigmaL, double* sigmaR, double* alpha);

}  // namespace zenko
