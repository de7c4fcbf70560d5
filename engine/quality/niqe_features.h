#pragma once
// The NIQE block features: natural-scene statistics of square blocks of an
// image at two scales. One routine serves the scorer and the training tool.
#include <array>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace zenko {

inline constexpr int kNiqePatchSize = 64;
inline constexpr int kNiqeScaleFeatures = 18;
inline constexpr int kNiqeFeatures = 2 * kNiqeScaleFeatures;

// The 18 features of one block of contrast-normalised coefficients (one
// channel, double): shape and mean scale of the coefficients, then shape,
// eta, left and right scale of their products with each of the neighbours
// (0, 1), (1, 0), (1, 1), (1, -1) (row, column), the block wrapping round.
std::array<double, kNiqeScaleFeatures> computeNiqeFeatures(const cv::Mat& block);

struct NiqeBlocks {
  // One row of kNiqeFeatures doubles per complete block (first scale's 18,
  // then the half scale's), blocks row by row.
  cv::Mat features;
  // Each block's mean local deviation at the first scale: its sharpness.
  std::vector<double> sharpness;
};

// The features of every complete patchSize x patchSize block of an 8-bit
// BGR image; pixels beyond the last complete block take part only in the
// filtering. An image without a complete block gives no rows.
NiqeBlocks computeNiqeBlocks(const cv::Mat& image, int patchSize = kNiqePatchSize);

}  // namespace zenko
