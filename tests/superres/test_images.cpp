#include "tests/superres/test_images.h"

namespace zenko::test {

cv::Mat randomImage(int width, int height, int channels) {
  cv::Mat image(height, width, CV_MAKETYPE(CV_8U, channels));
  cv::randu(image, 0, 256);
  return image;
}

bool identical(const cv::Mat& a, const cv::Mat& b) {
  return a.size == b.size && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace zenko::test
