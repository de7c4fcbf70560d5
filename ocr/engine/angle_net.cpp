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
