#include "ocr/engine/box_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "tests/support/float_tolerance.h"

namespace zenko {
namespace {

ScaleInfo identityScale(const cv::Mat& map) { return {map.cols, map.rows, map.cols, map.rows, 1.0f, 1.0f}; }

std::vector<DetectedBox> boxesOf(const cv::Mat& map, const ScaleInfo& scale, float boxScoreThresh = 0.5f) {
  const cv::Mat mask = map > 0.3f;
  return extractBoxes(map, mask, scale, boxScoreThresh, 1.6f);
}

cv::Rect boundsOf(const DetectedBox& box) {
  return cv::boundingRect(std::vector<cv::Point>(box.points.begin(), box.points.end()));
}

TEST(ExtractBoxes, ABarGivesOneBoxGrownByTheUnclipDistance) {
  // The same bar on the detector's map, with the page at the map's size and
  // at twice it.
  for (const float ratio : {1.0f, 0.5f}) {
    cv::Mat map = cv::Mat::zeros(100, 200, CV_32FC1);
    const cv::Rect bar(40, 30, 100, 20);
    map(bar).setTo(1.0f);
    const ScaleInfo scale{static_cast<int>(200 / ratio), static_cast<int>(100 / ratio), 200, 100, ratio, ratio};
    const std::vector<DetectedBox> boxes = boxesOf(map, scale);
    ASSERT_EQ(boxes.size(), 1u) << "ratio " << ratio;
    EXPECT_FLOAT_EQ(boxes[0].score, 1.0f);

    // The bar's rectangle runs through its outer pixel centres: 99 x 19.
    const float distance = 99.0f * 19.0f * 1.6f / (2 * (99.0f + 19.0f));
    const DetectedBox& box = boxes[0];
    // The growth is done on the integer grid (Clipper) and the box fitted to
    // the grown outline's pixels: each side within a pixel and a half of the
    // exact growth, in the page's pixels 1.5 / ratio.
    const float tolerance = 1.5f / ratio;
    EXPECT_NEAR(box.points[0].x, (40 - distance) / ratio, tolerance);
    EXPECT_NEAR(box.points[0].y, (30 - distance) / ratio, tolerance);
    EXPECT_NEAR(box.points[2].x, (139 + distance) / ratio, tolerance);
    EXPECT_NEAR(box.points[2].y, (49 + distance) / ratio, tolerance);
    // Top-left, top-right, bottom-right, bottom-left of an upright box.
    EXPECT_EQ(box.points[0].y, box.points[1].y);
    EXPECT_EQ(box.points[1].x, box.points[2].x);
    EXPECT_EQ(box.points[2].y, box.points[3].y);
    EXPECT_EQ(box.points[3].x, box.points[0].x);
  }
}

TEST(ExtractBoxes, DropsTinyAndFaintRegionsAndListsBarsTopDown) {
  cv::Mat map = cv::Mat::zeros(200, 200, CV_32FC1);
  map(cv::Rect(20, 20, 120, 15)).setTo(0.9f);   // a bar
  map(cv::Rect(20, 80, 120, 15)).setTo(0.4f);   // above boxThresh, below boxScoreThresh
  map(cv::Rect(170, 80, 2, 2)).setTo(1.0f);     // too small to keep
  map(cv::Rect(20, 115, 150, 1)).setTo(1.0f);   // a one-pixel line: nothing to grow
  map(cv::Rect(20, 140, 160, 15)).setTo(0.8f);  // another bar
  const std::vector<DetectedBox> boxes = boxesOf(map, identityScale(map));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_LT(boundsOf(boxes[0]).y, 40);
  EXPECT_GT(boundsOf(boxes[1]).y, 120);
  // The box's outline pixels may fall just outside the bar.
  EXPECT_NEAR(boxes[0].score, 0.9f, 0.06f);
  EXPECT_NEAR(boxes[1].score, 0.8f, 0.06f);

  EXPECT_EQ(boxesOf(map, identityScale(map), 0.3f).size(), 3u) << "the faint bar passes a lower score";
  EXPECT_TRUE(extractBoxes(map, map > 1.0f, identityScale(map), 0.5f, 1.6f).empty())
      << "a threshold at the maximum leaves an empty mask";
}

TEST(ExtractBoxes, ClampsCornersToThePage) {
  cv::Mat map = cv::Mat::zeros(100, 100, CV_32FC1);
  map(cv::Rect(0, 0, 60, 10)).setTo(1.0f);
  map(cv::Rect(60, 85, 40, 15)).setTo(1.0f);
  const std::vector<DetectedBox> boxes = boxesOf(map, identityScale(map));
  ASSERT_EQ(boxes.size(), 2u);
  for (const DetectedBox& box : boxes) {
    for (const cv::Point& p : box.points) {
      EXPECT_GE(p.x, 0);
      EXPECT_GE(p.y, 0);
      EXPECT_LE(p.x, 99);
      EXPECT_LE(p.y, 99);
    }
  }
  EXPECT_EQ(boundsOf(boxes[0]).tl(), cv::Point(0, 0)) << "the bar at the top-left corner";
  EXPECT_EQ(boundsOf(boxes[1]).br(), cv::Point(100, 100)) << "the bar at the bottom-right corner (99, 99)";
}

TEST(ExtractBoxes, ExaminesOnlyTheFirstThousandContours) {
  // 40 x 28 separate 4 x 4 squares, each a box of its own.
  cv::Mat map = cv::Mat::zeros(28 * 6, 40 * 6, CV_32FC1);
  for (int y = 0; y < 28; ++y) {
    for (int x = 0; x < 40; ++x) map(cv::Rect(x * 6 + 1, y * 6 + 1, 4, 4)).setTo(1.0f);
  }
  EXPECT_EQ(boxesOf(map, identityScale(map)).size(), kMaxContours);
}

TEST(OrderedBoxCorners, NamesTheCornersOfUprightAndTurnedRectangles) {
  const OrderedCorners upright = orderedBoxCorners(cv::RotatedRect({10, 10}, {4, 2}, 0));
  const BoxCorners expected = {cv::Point2f(8, 9), cv::Point2f(12, 9), cv::Point2f(12, 11), cv::Point2f(8, 11)};
  EXPECT_EQ(upright.corners, expected);
  EXPECT_FLOAT_EQ(upright.longSide, 4.0f);

  const OrderedCorners tall = orderedBoxCorners(cv::RotatedRect({10, 10}, {2, 6}, 0));
  EXPECT_FLOAT_EQ(tall.longSide, 6.0f);

  for (const float angle : {15.0f, 30.0f, -30.0f, 60.0f}) {
    const OrderedCorners c = orderedBoxCorners(cv::RotatedRect({50, 50}, {40, 10}, angle));
    const auto [tl, tr, br, bl] = c.corners;
    EXPECT_LT(std::max(tl.x, bl.x), std::min(tr.x, br.x)) << angle;
    EXPECT_LT(tl.y, bl.y) << angle;
    EXPECT_LT(tr.y, br.y) << angle;
    // Corners rounded to float at coordinates below 70; the distance between
    // two is within four such roundings.
    EXPECT_NEAR(c.longSide, 40.0f, 4 * 70 * test::kFloatRounding);
  }
}

TEST(BoxGrowth, UnclipDistanceAndExpandBox) {
  const BoxCorners square = {cv::Point2f(10, 10), cv::Point2f(20, 10), cv::Point2f(20, 20), cv::Point2f(10, 20)};
  EXPECT_FLOAT_EQ(unclipDistance(square, 1.6f), 4.0f);  // 100 x 1.6 / 40

  // Grown on the integer grid, its round corners drawn to within 0.25 of a
  // pixel: the centre within half a pixel, the long side within 0.6.
  const cv::RotatedRect grown = expandBox(square, 1.6f);
  EXPECT_NEAR(grown.center.x, 15.0f, 0.5f);
  EXPECT_NEAR(grown.center.y, 15.0f, 0.5f);
  EXPECT_NEAR(std::max(grown.size.width, grown.size.height), 18.0f, 0.6f);

  // A growth that is not a finite number leaves nothing (a 1 x 1 rectangle).
  for (const float ratio : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    const cv::RotatedRect none = expandBox(square, ratio);
    EXPECT_EQ(none.size, cv::Size2f(1, 1));
  }
}

TEST(ScoreBoxOnMap, AveragesInsideTheBoxWithinTheMap) {
  cv::Mat map = cv::Mat::zeros(20, 20, CV_32FC1);
  map(cv::Rect(0, 0, 10, 20)).setTo(1.0f);
  const BoxCorners straddling = {cv::Point2f(5, 5), cv::Point2f(14, 5), cv::Point2f(14, 14), cv::Point2f(5, 14)};
  EXPECT_FLOAT_EQ(scoreBoxOnMap(straddling, map), 0.5f);
  const BoxCorners outside = {cv::Point2f(-8, -8), cv::Point2f(4.5f, -8), cv::Point2f(4.5f, 30), cv::Point2f(-8, 30)};
  EXPECT_FLOAT_EQ(scoreBoxOnMap(outside, map), 1.0f) << "only the part within the map counts";
}

}  // namespace
}  // namespace zenko
