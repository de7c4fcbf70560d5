#pragma once
// Mean and sample covariance of feature rows, summed in a fixed order so that
// the same rows always give the same numbers.
#include <opencv2/core/mat.hpp>

namespace zenko {

// `samples`: one row per sample (double), at least two rows. `mean` becomes
// 1 x columns, `covariance` columns x columns, divided by rows - 1.
void sampleMeanAndCovariance(const cv::Mat& samples, cv::Mat& mean, cv::Mat& covariance);

}  // namespace zenko
