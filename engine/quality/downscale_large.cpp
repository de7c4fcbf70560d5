#include "engine/quality/downscale_large.h"

#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace zenko {

void downscaleLarge(cv::Mat& image) {
  // 64-bit: a 32-bit product of a huge image would wrap and skip the shrink.
  const std::int64_t pixels = std::int64_t{image.cols} * image.rows;
  if (pixels <= kQualityPixelLimit) return;
  const float area = static_cast<float>(pixels);
  float t = 1.0f;
  while (area * t * t > static_cast<float>(kQualityPixelLimit)) t = static_cast<float>(t * 0.99);
  const int width = static_cast<int>(std::round(static_cast<float>(image.cols) * t));
  const int height = static_cast<int>(std::round(static_cast<float>(image.rows) * t));
  cv::resize(image, image, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
}

}  // namespace zenko
