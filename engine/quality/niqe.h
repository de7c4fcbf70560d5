#pragma once
// NIQE, the natural image quality evaluator: the distance between the
// statistics of an image's blocks and a multivariate Gaussian model of
// pristine images. Lower scores are more natural.
#include <span>

#include "engine/quality/iqa.h"
#include "engine/quality/niqe_features.h"

namespace zenko {

class NIQE final : public IQA {
 public:
  using Mean = std::span<const double, kNiqeFeatures>;
  using Covariance = std::span<const double, kNiqeFeatures * kNiqeFeatures>;

  // Scores against the built-in pristine model.
  NIQE();
  // Scores against the given model (covariance row-major, symmetric).
  NIQE(Mean mean, Covariance cov);

  // The distance √(d P dᵀ), d the blocks' mean less the model's mean and P
  // the pseudo-inverse of the mean of both covariances. Not a number when
  // the image has fewer than two complete blocks (no covariance exists).
  double score(const cv::Mat& image) const override;

 private:
  double mean_[kNiqeFeatures];
  double cov_[kNiqeFeatures * kNiqeFeatures];
  int patchSize_ = kNiqePatchSize;
};

}  // namespace zenko
