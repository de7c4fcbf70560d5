#include "ocr/engine/angle_net.h"

#include <opencv2/imgproc.hpp>

#include "host/util/clock.h"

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

std::optional<AngleResult> AngleNet::classify(const cv::Mat& image) const {
  cv::Mat resized;
  cv::resize(image, resized, cv::Size(kDstWidth, kDstHeight), 0, 0, cv::INTER_LINEAR);
  nn::Mat output;
  if (!net_.run(resized, kMean, kNorm, output)) return std::nullopt;
  if (output.empty() || output.elemsize != 4 || output.elempack != 1) return AngleResult{0, 0.0f, 0};
  return argMaxFromZero(output.row(0), output.w);
}

std::optional<std::vector<AngleResult>> AngleNet::classifyAll(const std::vector<cv::Mat>& images, bool doAngle,
                                                              bool mostAngle) const {
  std::vector<AngleResult> results;
  results.reserve(images.size());
  for (const cv::Mat& image : images) {
    if (!doAngle) {
      results.push_back({-1, 0.0f, 0});
    } else if (image.empty()) {
      results.push_back({0, 0.0f, 0});
    } else {
      const double start = nowMs();
      std::optional<AngleResult> result = classify(image);
      if (!result) return std::nullopt;
      result->time = nowMs() - start;
      results.push_back(*result);
    }
  }
  if (doAngle && mostAngle) applyMostAngle(results);
  return results;
}

}  // namespace zenko
