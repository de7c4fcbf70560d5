#include "engine/quality/sample_statistics.h"

namespace zenko {

void sampleMeanAndCovariance(const cv::Mat& samples, cv::Mat& mean, cv::Mat& covariance) {
  CV_Assert(samples.type() == CV_64FC1 && samples.rows >= 2);
  const int n = samples.rows, d = samples.cols;
  mean = cv::Mat::zeros(1, d, CV_64F);
  double* m = mean.ptr<double>();
  for (int s = 0; s < n; ++s) {
    const double* x = samples.ptr<double>(s);
    for (int i = 0; i < d; ++i) m[i] += x[i];
  }
  for (int i = 0; i < d; ++i) m[i] /= n;

  covariance = cv::Mat::zeros(d, d, CV_64F);
  std::vector<double> centred(d);
  for (int s = 0; s < n; ++s) {
    const double* x = samples.ptr<double>(s);
    for (int i = 0; i < d; ++i) centred[i] = x[i] - m[i];
    for (int i = 0; i < d; ++i) {
      double* row = covariance.ptr<double>(i);
      for (int j = i; j < d; ++j) row[j] += centred[i] * centred[j];
    }
  }
  for (int i = 0; i < d; ++i) {
    for (int j = i; j < d; ++j) {
      covariance.at<double>(i, j) /= n - 1;
      covariance.at<double>(j, i) = covariance.at<double>(i, j);
    }
  }
}

}  // namespace zenko
