#include "engine/quality/circular_shift.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace zenko {
namespace {

cv::Mat shifted(cv::Mat m, int dx, int dy) {
  circularShift(m, dx, dy);
  return m;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(CircularShift, MovesEveryElementWithWrapAround) {
  const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 2, 3, 4, 5, 6);
  const cv::Mat one = (cv::Mat_<double>(1, 1) << 7);
  const struct {
    const char* what;
    cv::Mat input;
    int dx, dy;
    cv::Mat expected;
  } cases[] = {
      {"left one, down one", m, -1, 1, (cv::Mat_<double>(2, 3) << 5, 6, 4, 2, 3, 1)},
      {"right one", m, 1, 0, (cv::Mat_<double>(2, 3) << 3, 1, 2, 6, 4, 5)},
      {"no shift", m, 0, 0, m},
      {"one element", one, 3, 5, one},
      {"whole turns", m, 3, 2, m},
      {"more than a turn back", m, -4, 0, shifted(m.clone(), -1, 0)},
  };
  for (const auto& c : cases) EXPECT_TRUE(same(shifted(c.input.clone(), c.dx, c.dy), c.expected)) << c.what;
}

TEST(CircularShift, MovesAllChannelsTogether) {
  cv::Mat m(2, 2, CV_8UC3);
  for (int i = 0; i < 4; ++i) m.at<cv::Vec3b>(i / 2, i % 2) = cv::Vec3b(i, 10 + i, 20 + i);
  cv::Mat expected(2, 2, CV_8UC3);
  // (dx, dy) = (1, 1): element (i, j) goes to (1 - i, 1 - j).
  for (int i = 0; i < 4; ++i) expected.at<cv::Vec3b>(1 - i / 2, 1 - i % 2) = m.at<cv::Vec3b>(i / 2, i % 2);
  EXPECT_TRUE(same(shifted(m, 1, 1), expected));
}

}  // namespace
}  // namespace zenko
