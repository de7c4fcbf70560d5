#include "ocr/engine/angle_net.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "host/util/clock.h"
#include "nn/option.h"

namespace zenko {

AngleResult argMaxFromZero(const float* scores, int count) {
  AngleResult best{0, 0.0f, 0};
  for (int i = 0; i < count; ++i) {
    if (scores[i] > best.score) best = {i, scores[i], 0};
  }
  return best;
}

void applyMostAngle(std::vector<AngleResult>& results) {
  if (results.empty()) return;
  int sum = 0;
  for (const AngleResult& r : results) sum += r.index;
  // Half of an odd count is a real number: one upright line stays upright.
  const int index = sum >= static_cast<double>(results.size()) / 2.0 ? 1 : 0;
  for (AngleResult& r : results) r.index = index;
}

namespace {

// First columns of the windows along a line `width` columns long: one
// every kDstWidth columns, or kMaxWindows spread evenly from its start to
// its end.
std::vector<int> windowStarts(int width) {
  static_assert(AngleNet::kMaxWindows >= 2);
  const int count = (width + AngleNet::kDstWidth - 1) / AngleNet::kDstWidth;
  std::vector<int> starts;
  if (count <= AngleNet::kMaxWindows) {
    for (int i = 0; i < count; ++i) starts.push_back(i * AngleNet::kDstWidth);
  } else {
    const double step = static_cast<double>(width - AngleNet::kDstWidth) / (AngleNet::kMaxWindows - 1);
    for (int i = 0; i < AngleNet::kMaxWindows; ++i) starts.push_back(static_cast<int>(std::lround(i * step)));
  }
  return starts;
}

// Columns [start, start + columns) of `image` resized bilinearly to `width`
// x kDstHeight, computed alone: a very long, thin line is never scaled whole.
cv::Mat scaledColumns(const cv::Mat& image, int width, int start, int columns) {
  // Each output pixel samples the source where resize would (pixel centres
  // aligned, the border repeated), to within warpAffine's 1/32-pixel steps.
  const double sx = static_cast<double>(image.cols) / width;
  const double sy = static_cast<double>(image.rows) / AngleNet::kDstHeight;
  const cv::Matx23d map(sx, 0, (start + 0.5) * sx - 0.5, 0, sy, 0.5 * sy - 0.5);
  cv::Mat window;
  cv::warpAffine(image, window, map, cv::Size(columns, AngleNet::kDstHeight), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_REPLICATE);
  return window;
}

}  // namespace

std::optional<AngleResult> AngleNet::classify(const cv::Mat& image) const {
  const float scale = static_cast<float>(kDstHeight) / static_cast<float>(image.rows);
  const int width = std::max(1, static_cast<int>(static_cast<float>(image.cols) * scale));
  const std::vector<int> starts = windowStarts(width);
  nn::Option oneThread;
  oneThread.num_threads = 1;
  std::vector<float> sums;
  for (const int start : starts) {
    const int columns = std::min(kDstWidth, width - start);
    // Filled out with 0, the value a mid-grey pixel (127.5) normalises to.
    nn::Mat window;
    nn::copy_make_border(OcrNet::inputOf(scaledColumns(image, width, start, columns), kMean, kNorm), window, 0, 0, 0,
                         kDstWidth - columns, nn::BORDER_CONSTANT, 0.0f, oneThread);
    nn::Mat output;
    if (!net_.run(window, output)) return std::nullopt;
    if (output.empty() || output.elemsize != 4 || output.elempack != 1) return AngleResult{0, 0.0f, 0};
    if (sums.empty()) sums.assign(static_cast<std::size_t>(output.w), 0.0f);
    if (sums.size() != static_cast<std::size_t>(output.w)) return AngleResult{0, 0.0f, 0};
    for (std::size_t k = 0; k < sums.size(); ++k) sums[k] += output.row(0)[k];
  }
  for (float& sum : sums) sum /= static_cast<float>(starts.size());
  return argMaxFromZero(sums.data(), static_cast<int>(sums.size()));
}

std::optional<std::vector<AngleResult>> AngleNet::classifyAll(const std::vector<cv::Mat>& images, bool doAngle,
                                                              bool mostAngle) const {
  std::vector<AngleResult> results(images.size(), AngleResult{-1, 0.0f, 0});
  if (doAngle) {
    const bool ok = net_.forEachItem(images.size(), [&](std::size_t i) {
      if (images[i].empty()) {
        results[i] = {0, 0.0f, 0};
        return true;
      }
      const double start = nowMs();
      std::optional<AngleResult> result = classify(images[i]);
      if (!result) return false;
      result->time = nowMs() - start;
      results[i] = *result;
      return true;
    });
    if (!ok) return std::nullopt;
  }
  if (doAngle && mostAngle) applyMostAngle(results);
  return results;
}

}  // namespace zenko
