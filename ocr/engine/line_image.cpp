#include "ocr/engine/line_image.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace zenko {

cv::Mat cropLineImage(const cv::Mat& page, const BoxPoints& box) {
  int left = box[0].x, right = box[0].x, top = box[0].y, bottom = box[0].y;
  for (const cv::Point& p : box) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  const cv::Rect cut = cv::Rect(left, top, right - left, bottom - top) & cv::Rect(0, 0, page.cols, page.rows);
  const int width = static_cast<int>(std::hypot(static_cast<double>(box[0].x - box[1].x),
                                                static_cast<double>(box[0].y - box[1].y)));
  const int height = static_cast<int>(std::hypot(static_cast<double>(box[0].x - box[3].x),
                                                 static_cast<double>(box[0].y - box[3].y)));
  if (cut.empty() || width < 1 || height < 1) return {};

  cv::Point2f from[4];
  for (int i = 0; i < 4; ++i) {
    from[i] = cv::Point2f(static_cast<float>(box[i].x - left), static_cast<float>(box[i].y - top));
  }
  const cv::Point2f to[4] = {{0.0f, 0.0f},
                             {static_cast<float>(width), 0.0f},
                             {static_cast<float>(width), static_cast<float>(height)},
                             {0.0f, static_cast<float>(height)}};
  cv::Mat line;
  cv::warpPerspective(page(cut), line, cv::getPerspectiveTransform(from, to), cv::Size(width, height),
                      cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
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
