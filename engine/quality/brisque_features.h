#pragma once
// The BRISQUE features: natural-scene statistics of an image's
// mean-subtracted contrast-normalised coefficients at two scales.
#include <vector>

#include <opencv2/core/mat.hpp>

namespace zenko {

inline constexpr int kBrisqueScaleFeatures = 18;
inline constexpr int kBrisqueFeatures = 2 * kBrisqueScaleFeatures;

// Appends the 36 features of an 8-bit BGR image of at least 2 x 2 pixels:
// for the grey image and its half, the shape and mean square deviation of
// the coefficients, then shape, eta, left and right square deviation of
// their products with the neighbours (0, 1), (1, 0), (1, 1), (-1, 1)
// (row, column), a neighbour outside the image counting as 0.
void computeBrisqueFeatures(const cv::Mat& image, std::vector<double>& features);

}  // namespace zenko
