#include "ocr/engine/line_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace zenko {
namespace {

// OpenCV's remap, behind warpPerspective, refuses (throws for) a source or
// destination of SHRT_MAX rows or columns or more.
constexpr int kMaxWarpSide = SHRT_MAX - 1;

}  // namespace

cv::Mat cropLineImage(const cv::Mat& page, const BoxPoints& box) {
  int left = box[0].x, right = box[0].x, top = box[0].y, bottom = box[0].y;
  for (const cv::Point& p : box) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  const cv::Rect cut = cv::Rect(left, top, right - left, bottom - top) & cv::Rect(0, 0, page.cols, page.rows);
  int width =
      static_cast<int>(std::hypot(static_cast<double>(box[0].x - box[1].x), static_cast<double>(box[0].y - box[1].y)));
  int height =
      static_cast<int>(std::hypot(static_cast<double>(box[0].x - box[3].x), static_cast<double>(box[0].y - box[3].y)));
  if (cut.empty() || width < 1 || height < 1) return {};

  cv::Mat source = page(cut);
  cv::Point2f from[4];
  for (int i = 0; i < 4; ++i) {
    from[i] = cv::Point2f(static_cast<float>(box[i].x - left), static_cast<float>(box[i].y - top));
  }
  const int largest = std::max({cut.width, cut.height, width, height});
  if (largest > kMaxWarpSide) {
    // Too long to warp: shrink the cut first, and the line with it. The
    // reader scales every line to a few dozen rows anyway.
    const double factor = static_cast<double>(kMaxWarpSide) / largest;
    const auto shrink = [factor](int side) { return std::max(1, static_cast<int>(side * factor)); };
    cv::resize(page(cut), source, cv::Size(shrink(cut.width), shrink(cut.height)), 0, 0, cv::INTER_AREA);
    const float sx = static_cast<float>(source.cols) / static_cast<float>(cut.width);
    const float sy = static_cast<float>(source.rows) / static_cast<float>(cut.height);
    for (cv::Point2f& p : from) p = {p.x * sx, p.y * sy};
    width = shrink(width);
    height = shrink(height);
  }
  const cv::Point2f to[4] = {{0.0f, 0.0f},
                             {static_cast<float>(width), 0.0f},
                             {static_cast<float>(width), static_cast<float>(height)},
                             {0.0f, static_cast<float>(height)}};
  cv::Mat line;
  cv::warpPerspective(source, line, cv::getPerspectiveTransform(from, to), cv::Size(width, height), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar::all(0));
  if (static_cast<double>(line.rows) >= static_cast<double>(line.cols) * 1.5) {
    cv::Mat turned;
    cv::transpose(line, turned);
    cv::flip(turned, turned, 0);
    return turned;
  }
  return line;
}

void turnUpsideDown(cv::Mat& image) {
  if (!image.empty()) cv::flip(image, image, -1);
}

}  // namespace zenko
