#pragma once
// Fit of an asymmetric generalised Gaussian distribution by a shape table,
// as the NIQE features use it.
#include <array>

#include <opencv2/core/mat.hpp>

namespace zenko {

inline constexpr int kAggdShapeCount = 9801;

// r(a) = Γ(2/a)² / (Γ(1/a) Γ(3/a)) for a = aggdShape(k), k = 0 to 9800, in
// double precision; made on first use, then read-only (safe from any thread).
const std::array<double, kAggdShapeCount>& aggdShapeTable();

// The shape a of table index k: 0.2 + 0.001 k.
inline double aggdShape(int k) { return 0.2 + 0.001 * k; }

struct AggdFit {
  double alpha = 0;  // shape
  double betaL = 0;  // left scale
  double betaR = 0;  // right scale
};

// Fits the values of a one-channel double matrix. The shape is the table
// entry nearest to the values' normalised moment ratio (lowest index on a
// tie); values without a ratio (all zeros) take the first entry, 0.2.
AggdFit fitAggdByTable(const cv::Mat& values);

}  // namespace zenko
