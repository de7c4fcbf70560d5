#pragma once
// A no-reference image quality score.
#include <opencv2/core/mat.hpp>

namespace zenko {

class IQA {
 public:
  // The score of an 8-bit BGR image.
  virtual double score(const cv::Mat& image) const = 0;

 protected:
  // Scorers are deleted through their own type, never through this one.
  ~IQA() = default;
};

}  // namespace zenko
