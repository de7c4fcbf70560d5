#pragma once
// Images for the upscaler tests.
#include <array>

#include <opencv2/core.hpp>

namespace zenko::test {

// Uniformly random 8-bit samples.
cv::Mat randomImage(int width, int height, int channels);

// Nearest enlargement by `scale`, colour channel c raised by offsets[c]
// (clamped to 0..255).
cv::Mat enlarged(const cv::Mat& image, int scale, std::array<int, 3> offsets = {});

// Same size, type and every sample.
bool identical(const cv::Mat& a, const cv::Mat& b);

}  // namespace zenko::test
