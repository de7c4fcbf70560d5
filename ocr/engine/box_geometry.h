#pragma once
// Text boxes from the detector's probability map: contours of the text mask,
// their minimum-area rectangles, scores on the map and growth by polygon
// offsetting.
#include <array>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/engine/scale_info.h"

namespace zenko {

using BoxPoints = std::array<cv::Point, 4>;  // top-left, top-right, bottom-right, bottom-left
using BoxCorners = std::array<cv::Point2f, 4>;

struct DetectedBox {
  BoxPoints points;  // in the padded page's coordinates
  float score = 0;   // mean map probability inside the box before it grew
};

struct OrderedCorners {
  BoxCorners corners;  // top-left, top-right, bottom-right, bottom-left (y grows downwards)
  float longSide = 0;
};

// At most this many contours of a mask are examined.
inline constexpr std::size_t kMaxContours = 1000;

OrderedCorners orderedBoxCorners(const cv::RotatedRect& rect);

// The mean of `map` (32-bit float, one channel) inside the quadrilateral,
// over the part of it within the map; 0 when it covers no pixel.
float scoreBoxOnMap(const BoxCorners& corners, const cv::Mat& map);

// How far a polygon grows: its area x ratio / its perimeter.
float unclipDistance(std::span<const cv::Point2f> polygon, float ratio);

// The minimum-area rectangle around the corners grown by their unclip
// distance with round joins; a 1 x 1 rectangle at the origin when the growth
// leaves nothing.
cv::RotatedRect expandBox(const BoxCorners& corners, float unClipRatio);

// The boxes of a probability map and its mask (both at the detector's
// size), mapped back to the padded page; the last contour kept comes first.
std::vector<DetectedBox> extractBoxes(const cv::Mat& map, const cv::Mat& mask, const ScaleInfo& scale,
                                      float boxScoreThresh, float unClipRatio);

}  // namespace zenko
