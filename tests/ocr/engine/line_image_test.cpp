/*
 * Tests cropLineImage, which cuts a text line given by four corner points out of a page. Upright
 * boxes are copied pixel for pixel, and boxes at least 1.5 times as tall as wide are turned a
 * quarter. Turned boxes are straightened to their edge lengths, boxes without area give an empty
 * image, and lines too long for OpenCV's warp are scaled down. turnUpsideDown is checked on a
 * small image and on an empty one. Pages carry their own coordinates in each pixel, so a moved
 * pixel shows where it came from.
 */
#include "ocr/engine/line_image.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <climits>

namespace zenko {
namespace {

// A page whose every pixel tells where it is: (x, y, 7).
cv::Mat coordinatePage(int width, int height) {
  // Coordinates are stored in 8 bits, so they stay distinct only on pages up to 256 pixels on a
  // side, as every coordinate page here is.
  cv::Mat page(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) page.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, 7);
  }
  return page;
}

TEST(CropLineImage, CutsAnUprightBoxAsItIs) {
  const cv::Mat page = coordinatePage(200, 100);
  const cv::Mat line =
      cropLineImage(page, {cv::Point(20, 10), cv::Point(80, 10), cv::Point(80, 30), cv::Point(20, 30)});
  ASSERT_EQ(line.size(), cv::Size(60, 20));
  EXPECT_EQ(line.type(), CV_8UC3);
  // The right and bottom corners are exclusive: 80 - 20 = 60 columns, ending at x 79.
  EXPECT_EQ(line.at<cv::Vec3b>(0, 0), cv::Vec3b(20, 10, 7));
  EXPECT_EQ(line.at<cv::Vec3b>(19, 59), cv::Vec3b(79, 29, 7));
}

TEST(CropLineImage, TurnsATallBoxAQuarterCounterClockwise) {
  const cv::Mat page = coordinatePage(100, 200);
  const cv::Mat line =
      cropLineImage(page, {cv::Point(10, 20), cv::Point(30, 20), cv::Point(30, 80), cv::Point(10, 80)});
  // 20 x 60 becomes 60 x 20: the box's top-right pixel is now top-left, its
  // bottom-left pixel bottom-right.
  ASSERT_EQ(line.size(), cv::Size(60, 20));
  // After the turn, row 0 runs down the box's right column at x 29, and the last pixel is the
  // box's bottom-left pixel (10, 79).
  EXPECT_EQ(line.at<cv::Vec3b>(0, 0), cv::Vec3b(29, 20, 7));
  EXPECT_EQ(line.at<cv::Vec3b>(19, 59), cv::Vec3b(10, 79, 7));

  // Just below 1.5 times as tall stays as it is.
  const cv::Mat notSoTall =
      cropLineImage(page, {cv::Point(10, 20), cv::Point(30, 20), cv::Point(30, 49), cv::Point(10, 49)});
  // 29 / 20 = 1.45, under the 1.5 at which a box is turned.
  EXPECT_EQ(notSoTall.size(), cv::Size(20, 29));
}

TEST(CropLineImage, StraightensATurnedBox) {
  // A dark bar at 45 degrees on white, and a box along it.
  cv::Mat page(200, 200, CV_8UC3, cv::Scalar::all(255));
  // Each edge spans 100 or 20 pixels along both axes: 100 x sqrt 2 = 141.4 long and 20 x sqrt 2 =
  // 28.3 wide.
  const cv::Point2f barCorners[4] = {{60, 40}, {160, 140}, {140, 160}, {40, 60}};
  std::vector<cv::Point> bar(std::begin(barCorners), std::end(barCorners));
  cv::fillConvexPoly(page, bar, cv::Scalar::all(0));
  const cv::Mat line =
      cropLineImage(page, {cv::Point(60, 40), cv::Point(160, 140), cv::Point(140, 160), cv::Point(40, 60)});
  ASSERT_EQ(line.size(), cv::Size(141, 28));  // the edge lengths 141.4 and 28.3, truncated
  cv::Mat grey;
  cv::cvtColor(line, grey, cv::COLOR_RGB2GRAY);
  // A three-pixel margin leaves out the edges, where the warp blends the bar with the white page.
  const cv::Mat inner = grey(cv::Rect(3, 3, line.cols - 6, line.rows - 6));
  EXPECT_LT(cv::mean(inner)[0], 10.0) << "the straightened bar fills the line";
}

TEST(CropLineImage, ABoxWithoutAreaGivesAnEmptyImage) {
  const cv::Mat page = coordinatePage(100, 100);
  const struct {
    const char* what;
    BoxPoints box;
  } cases[] = {
      {"a line along the left border", {cv::Point(0, 10), cv::Point(0, 10), cv::Point(0, 60), cv::Point(0, 60)}},
      {"a line along the bottom", {cv::Point(10, 99), cv::Point(90, 99), cv::Point(90, 99), cv::Point(10, 99)}},
      {"one point", {cv::Point(5, 5), cv::Point(5, 5), cv::Point(5, 5), cv::Point(5, 5)}},
  };
  // Each box collapses to a line or a point, so its width or height is zero.
  for (const auto& c : cases) EXPECT_TRUE(cropLineImage(page, c.box).empty()) << c.what;
}

TEST(CropLineImage, ALineTooLongForOpenCvToWarpIsCutSmallerAlike) {
  // OpenCV's warp throws for 32767 rows or columns and more.
  const struct {
    const char* what;
    cv::Size page;
    BoxPoints box;
  } cases[] = {
      {"wide", {100000, 6}, {cv::Point(0, 1), cv::Point(99999, 1), cv::Point(99999, 5), cv::Point(0, 5)}},
      {"tall, turned", {6, 100000}, {cv::Point(1, 0), cv::Point(5, 0), cv::Point(5, 99999), cv::Point(1, 99999)}},
  };
  for (const auto& c : cases) {
    const cv::Mat page(c.page, CV_8UC3, cv::Scalar(40, 80, 120));
    cv::Mat line;
    // Turned or not, the long side becomes the columns, so both cases end as one long row.
    ASSERT_NO_THROW(line = cropLineImage(page, c.box)) << c.what;
    ASSERT_FALSE(line.empty()) << c.what;
    EXPECT_LT(line.cols, SHRT_MAX) << c.what;
    EXPECT_GT(line.cols, 30000) << c.what << ": as long as a warp allows";
    EXPECT_EQ(line.rows, 1) << c.what << ": the shrunk height keeps one row";
    // The middle column must hold the page's colour, showing that real pixels were copied into the
    // shrunk line.
    EXPECT_EQ(line.at<cv::Vec3b>(0, line.cols / 2), cv::Vec3b(40, 80, 120)) << c.what;
  }
}

TEST(TurnUpsideDown, TurnsByHalfACircle) {
  cv::Mat image = coordinatePage(3, 2);
  turnUpsideDown(image);
  // A 3 x 2 image turned half round: the bottom-right pixel (2, 1) comes to (0, 0), and the
  // top-left pixel goes to row 1, column 2.
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(2, 1, 7));
  EXPECT_EQ(image.at<cv::Vec3b>(1, 2), cv::Vec3b(0, 0, 7));
  cv::Mat empty;
  // An empty image is accepted and left empty.
  turnUpsideDown(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace zenko
