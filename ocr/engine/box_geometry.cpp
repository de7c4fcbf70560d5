#include "ocr/engine/box_geometry.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace zenko {
namespace {

// Growth beyond this (in pixels, far more than any image side) or a growth
// that is not a number leaves no box: Clipper's coordinates would overflow.
constexpr float kMaxGrowth = 1e9f;

// The page coordinate of a detector coordinate: truncated, inside the page.
int toPage(float value, float ratio, int size) {
  const float page = value / ratio;
  if (!(page >= 1.0f)) return 0;  // also NaN
  return page >= static_cast<float>(size - 1) ? size - 1 : static_cast<int>(page);
}

}  // namespace

OrderedCorners orderedBoxCorners(const cv::RotatedRect& rect) {
  cv::Point2f points[4];
  rect.points(points);
  // Stable, so that corners with equal x keep the rectangle's own order.
  std::stable_sort(std::begin(points), std::end(points),
                   [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
  // Within each pair the greater y is the bottom corner; on equal y the
  // second corner of the pair is the top one.
  const bool leftSecondLower = points[1].y > points[0].y;
  const bool rightSecondLower = points[3].y > points[2].y;
  const cv::Point2f topLeft = leftSecondLower ? points[0] : points[1];
  const cv::Point2f bottomLeft = leftSecondLower ? points[1] : points[0];
  const cv::Point2f topRight = rightSecondLower ? points[2] : points[3];
  const cv::Point2f bottomRight = rightSecondLower ? points[3] : points[2];
  return {{topLeft, topRight, bottomRight, bottomLeft}, std::max(rect.size.width, rect.size.height)};
}

float scoreBoxOnMap(const BoxCorners& corners, const cv::Mat& map) {
  float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const cv::Point2f& p : corners) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const int xmin = std::clamp(static_cast<int>(std::floor(minX)), 0, map.cols - 1);
  const int xmax = std::clamp(static_cast<int>(std::ceil(maxX)), 0, map.cols - 1);
  const int ymin = std::clamp(static_cast<int>(std::floor(minY)), 0, map.rows - 1);
  const int ymax = std::clamp(static_cast<int>(std::ceil(maxY)), 0, map.rows - 1);

  cv::Mat mask = cv::Mat::zeros(ymax - ymin + 1, xmax - xmin + 1, CV_8UC1);
  cv::Point polygon[4];
  for (int i = 0; i < 4; ++i) {
    polygon[i] = {static_cast<int>(corners[i].x) - xmin, static_cast<int>(corners[i].y) - ymin};
  }
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{{polygon, polygon + 4}}, cv::Scalar(1), cv::LINE_8);
  const cv::Mat region = map(cv::Rect(xmin, ymin, xmax - xmin + 1, ymax - ymin + 1));
  return static_cast<float>(cv::mean(region, mask)[0]);
}

float unclipDistance(std::span<const cv::Point2f> polygon, float ratio) {
  const std::size_t n = polygon.size();
  float area = 0;
  float perimeter = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const cv::Point2f& a = polygon[i];
    const cv::Point2f& b = polygon[(i + 1) % n];
    area += a.x * b.y - b.x * a.y;
    perimeter += std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
  }
  area = std::fabs(area / 2.0f);
  return area * ratio / perimeter;
}

cv::RotatedRect expandBox(const BoxCorners& corners, float unClipRatio) {
  const float distance = unclipDistance(corners, unClipRatio);
  const cv::RotatedRect nothing(cv::Point2f(0, 0), cv::Size2f(1, 1), 0);
  if (!(std::fabs(distance) <= kMaxGrowth)) return nothing;
  ClipperLib::Path path;
  for (const cv::Point2f& p : corners) {
    path.emplace_back(static_cast<ClipperLib::cInt>(static_cast<int>(p.x)),
                      static_cast<ClipperLib::cInt>(static_cast<int>(p.y)));
  }
  ClipperLib::ClipperOffset offset(2.0, 0.25);
  offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths grown;
  offset.Execute(grown, distance);

  std::vector<cv::Point2f> points;
  for (const ClipperLib::Path& part : grown) {
    for (const ClipperLib::IntPoint& p : part) {
      points.emplace_back(static_cast<float>(p.X), static_cast<float>(p.Y));
    }
  }
  return points.empty() ? nothing : cv::minAreaRect(points);
}

std::vector<DetectedBox> extractBoxes(const cv::Mat& map, const cv::Mat& mask, const ScaleInfo& scale,
                                      float boxScoreThresh, float unClipRatio) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  const std::size_t count = std::min(contours.size(), kMaxContours);

  std::vector<DetectedBox> boxes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<cv::Point>& contour = contours[i];
    if (contour.size() < 3) continue;
    const OrderedCorners tight = orderedBoxCorners(cv::minAreaRect(contour));
    if (tight.longSide < 3.0f) continue;
    const float score = scoreBoxOnMap(tight.corners, map);
    if (score < boxScoreThresh) continue;
    const cv::RotatedRect grownRect = expandBox(tight.corners, unClipRatio);
    if (grownRect.size.width < 1.001f && grownRect.size.height < 1.001f) continue;
    const OrderedCorners grown = orderedBoxCorners(grownRect);
    if (grown.longSide < 5.0f) continue;

    DetectedBox box;
    for (int k = 0; k < 4; ++k) {
      box.points[k] = {toPage(grown.corners[k].x, scale.ratioWidth, scale.srcWidth),
                       toPage(grown.corners[k].y, scale.ratioHeight, scale.srcHeight)};
    }
    box.score = score;
    boxes.push_back(box);
  }
  std::reverse(boxes.begin(), boxes.end());
  return boxes;
}

}  // namespace zenko
