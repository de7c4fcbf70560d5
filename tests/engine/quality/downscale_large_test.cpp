#include "engine/quality/downscale_large.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace zenko {
namespace {

TEST(DownscaleLarge, ShrinksOnlyImagesAboveTheLimit) {
  const struct {
    cv::Size input, expected;
  } cases[] = {
      {{4096, 2160}, {4096, 2160}}, {{8847360, 1}, {8847360, 1}}, {{4097, 2160}, {4056, 2138}},
      {{5000, 4000}, {3311, 2649}}, {{8000, 6000}, {3405, 2554}},
  };
  for (const auto& c : cases) {
    cv::Mat image(c.input, CV_8UC1, cv::Scalar(90));
    downscaleLarge(image);
    EXPECT_EQ(image.size(), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace zenko
