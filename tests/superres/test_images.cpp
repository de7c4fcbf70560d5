/*
 * Builds test images: uniformly random 8-bit samples, a nearest-neighbour enlargement with
 * per-channel offsets added under saturation, and an exact match of size, type and every sample.
 */
#include "tests/superres/test_images.h"

#include <opencv2/imgproc.hpp>

namespace zenko::test {

cv::Mat randomImage(int width, int height, int channels) {
  cv::Mat image(height, width, CV_MAKETYPE(CV_8U, channels));
  cv::randu(image, 0, 256);
  return image;
}

cv::Mat enlarged(const cv::Mat& image, int scale, std::array<int, 3> offsets) {
  cv::Mat out;
  cv::resize(image, out, image.size() * scale, 0, 0, cv::INTER_NEAREST);
  // The fourth component is 0, so an alpha channel keeps its enlarged values.
  return out + cv::Scalar(offsets[0], offsets[1], offsets[2], 0);  // saturating
}

bool identical(const cv::Mat& a, const cv::Mat& b) {
  return a.size == b.size && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace zenko::test
