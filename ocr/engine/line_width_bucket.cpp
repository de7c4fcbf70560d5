#include "ocr/engine/line_width_bucket.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

namespace zenko {

int lineBucketWidth(int width, int limit) {
  if (width < 1) return 1;
  if (width >= limit) return width;
  return std::min((width + kLineBucketStep - 1) / kLineBucketStep * kLineBucketStep, limit);
}

int stepsInsideWidth(int width, int bucketWidth, int bucketSteps) {
  if (width <= 0 || bucketWidth <= 0 || bucketSteps <= 0) return 0;
  if (width >= bucketWidth) return bucketSteps;
  // Step t covers [t, t + 1) * bucketWidth / bucketSteps; its middle lies
  // inside when (2t + 1) * bucketWidth < 2 * width * bucketSteps.
  // Of the n - 1 positive k with k * bucketWidth < room, n = ceil(room /
  // bucketWidth), n / 2 (rounded down) are odd.
  const long long room = 2LL * width * bucketSteps;
  const long long below = (room + bucketWidth - 1) / bucketWidth;
  return static_cast<int>(std::min<long long>(bucketSteps, below / 2));
}

cv::Scalar lineBackground(const cv::Mat& line) {
  CV_Assert(line.depth() == CV_8U && line.channels() <= 4);
  cv::Scalar background;
  if (line.empty()) return background;
  std::vector<unsigned char> frame;
  frame.reserve(2 * static_cast<size_t>(line.cols + line.rows));
  const int channels = line.channels();
  for (int c = 0; c < channels; ++c) {
    frame.clear();
    for (int x = 0; x < line.cols; ++x) {
      frame.push_back(line.ptr<unsigned char>(0)[x * channels + c]);
      frame.push_back(line.ptr<unsigned char>(line.rows - 1)[x * channels + c]);
    }
    for (int y = 1; y + 1 < line.rows; ++y) {
      frame.push_back(line.ptr<unsigned char>(y)[c]);
      frame.push_back(line.ptr<unsigned char>(y)[(line.cols - 1) * channels + c]);
    }
    auto middle = frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2);
    std::nth_element(frame.begin(), middle, frame.end());
    background[c] = *middle;
  }
  return background;
}

cv::Mat padLineTo(const cv::Mat& line, int width) {
  if (line.cols >= width) return line;
  cv::Mat padded;
  cv::copyMakeBorder(line, padded, 0, 0, 0, width - line.cols, cv::BORDER_CONSTANT, lineBackground(line));
  return padded;
}

}  // namespace zenko
