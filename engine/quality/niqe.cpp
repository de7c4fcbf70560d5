#include "engine/quality/niqe.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/core.hpp>

#include "engine/quality/niqe_pristine_model.h"
#include "engine/quality/sample_statistics.h"

namespace zenko {

NIQE::NIQE() : NIQE(Mean(kNiqePristineMean), Covariance(kNiqePristineCov)) {}

NIQE::NIQE(Mean mean, Covariance cov) {
  std::copy(mean.begin(), mean.end(), mean_);
  std::copy(cov.begin(), cov.end(), cov_);
}

double NIQE::score(const cv::Mat& image) const {
  if ((image.rows / patchSize_) * (image.cols / patchSize_) < 2) return std::numeric_limits<double>::quiet_NaN();
  const NiqeBlocks blocks = computeNiqeBlocks(image, patchSize_);
  cv::Mat blockMean, blockCov;
  sampleMeanAndCovariance(blocks.features, blockMean, blockCov);

  const cv::Mat modelMean(1, kNiqeFeatures, CV_64F, const_cast<double*>(mean_));
  const cv::Mat modelCov(kNiqeFeatures, kNiqeFeatures, CV_64F, const_cast<double*>(cov_));
  cv::Mat pooledInverse;
  cv::invert((blockCov + modelCov) / 2, pooledInverse, cv::DECOMP_SVD);
  const cv::Mat d = blockMean - modelMean;
  const cv::Mat form = d * pooledInverse * d.t();
  return std::sqrt(form.at<double>(0, 0));
}

}  // namespace zenko
