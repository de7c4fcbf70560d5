#include "engine/quality/niqe_score.h"

#include <cmath>

#include <opencv2/imgcodecs.hpp>

#include "engine/quality/downscale_large.h"
#include "engine/quality/niqe.h"
#include "host/image/image_file.h"

namespace zenko {

int computeNiqeScore(const char* path, double* result) { return computeNiqeScore(path, NIQE(), result); }

int computeNiqeScore(const char* path, const IQA& scorer, double* result) {
  cv::Mat image = readImageFile(path, cv::IMREAD_COLOR);
  if (image.empty()) return -1;
  downscaleLarge(image);
  const double value = scorer.score(image);
  // Infinite as well as not-a-number: either would reach the reply as null.
  *result = std::isfinite(value) ? value : 100;
  return 0;
}

}  // namespace zenko
