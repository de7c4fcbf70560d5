#pragma once
// Images for the upscaler tests.
#include <opencv2/core.hpp>

namespace zenko::test {

// Uniformly random 8-bit samples.
cv::Mat randomImage(int width, int height, int channels);

// Same size, type and every sample.
bool identical(const cv::Mat& a, const cv::Mat& b);

}  // namespace zenko::test
