// Text lines padded to fewer widths: the widths, the time steps kept, and
// the background the padding takes.
#include "ocr/engine/line_width_bucket.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace zenko {
namespace {

TEST(LineBucketWidth, TheNextMultipleOfTheStepUpToTheLimit) {
  constexpr int kLimit = 8192;
  for (int width = 1; width <= kLimit; ++width) {
    const int bucket = lineBucketWidth(width, kLimit);
    ASSERT_EQ(bucket % kLineBucketStep, 0) << width;
    ASSERT_GE(bucket, width);
    ASSERT_LT(bucket - width, kLineBucketStep) << width;
  }
  const struct {
    int width, limit, bucket;
  } cases[] = {
      {0, kLimit, 1},   {-5, kLimit, 1},  {1, kLimit, 32},
      {32, kLimit, 32}, {33, kLimit, 64}, {1000, 992, 1000},  // beyond the limit: its own width
      {980, 992, 992},
  };
  for (const auto& c : cases) EXPECT_EQ(lineBucketWidth(c.width, c.limit), c.bucket) << c.width;
}

TEST(StepsInsideWidth, StepsWhoseMiddleIsInsideTheLine) {
  const struct {
    int width, bucketWidth, bucketSteps, steps;
  } cases[] = {
      {100, 112, 14, 12},                                                // 8-pixel steps: the 13th is centred on 100
      {101, 112, 14, 13}, {10, 16, 4, 2},                                // 4-pixel steps: the 3rd is centred on 10
      {11, 16, 4, 3},     {16, 16, 4, 4},                                // the whole bucket
      {1, 16, 2, 0},      {0, 16, 2, 0},  {5, 0, 2, 0}, {20, 16, 4, 4},  // wider than its bucket: every step
      {12, 16, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stepsInsideWidth(c.width, c.bucketWidth, c.bucketSteps), c.steps)
        << c.width << " of " << c.bucketWidth << " in " << c.bucketSteps;
}

TEST(LineBackground, TheFramesMedianPerChannel) {
  // Dark ink across most of the line, touching the frame in places; the
  // frame is mostly the page's colour.
  cv::Mat line(20, 60, CV_8UC3, cv::Scalar(200, 210, 220));
  cv::rectangle(line, {5, 0}, {20, 19}, cv::Scalar(10, 20, 30), cv::FILLED);
  cv::rectangle(line, {25, 5}, {55, 15}, cv::Scalar(0, 0, 0), cv::FILLED);
  EXPECT_EQ(lineBackground(line), cv::Scalar(200, 210, 220));

  const cv::Mat grey(1, 1, CV_8UC1, cv::Scalar(77));
  EXPECT_EQ(lineBackground(grey), cv::Scalar(77));
  EXPECT_EQ(lineBackground(cv::Mat()), cv::Scalar());

  const cv::Mat padded = padLineTo(line, 75);
  ASSERT_EQ(padded.size(), cv::Size(75, 20));
  EXPECT_EQ(cv::norm(padded(cv::Rect(0, 0, 60, 20)), line, cv::NORM_INF), 0) << "the line itself is kept";
  const cv::Mat right = padded(cv::Rect(60, 0, 15, 20));
  EXPECT_EQ(cv::norm(right, cv::Mat(right.size(), CV_8UC3, cv::Scalar(200, 210, 220)), cv::NORM_INF), 0);
  EXPECT_EQ(padLineTo(line, 60).data, line.data) << "wide enough: not copied";
}

}  // namespace
}  // namespace zenko
