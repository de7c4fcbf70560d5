#pragma once
// Images for the upscaler tests.
#include <opencv2/core.hpp>

namespace zenko::test {

// Uniformly random 8-bit samples.
cv::Mat randomImage(int width, int height, int channels);

// Nearest enlargement by `scale`, every sample raised by `offset` (clamped).
cv::Mat enlarged(const cv::Mat& image, int scale, int offset = 0);

// Same size, type and every sample.
bool identical(const cv::Mat& a, const cv::Mat& b);

}  // namespace zenko::test
