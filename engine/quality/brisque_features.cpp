#include "engine/quality/brisque_features.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine/quality/aggd_fit.h"

namespace zenko {
namespace {

const cv::Size kWindow(7, 7);
constexpr double kWindowSigma = 1.166;

// Neighbour offsets (row, column) of the product features.
constexpr int kDirections[4][2] = {{0, 1}, {1, 0}, {1, 1}, {-1, 1}};

// The coefficients (image - mu) / (sigma + 1/255) of a one-channel double
// image, mu and sigma its Gaussian-weighted local mean and deviation.
cv::Mat contrastNormalised(const cv::Mat& image) {
  cv::Mat mu, meanOfSquares;
  cv::GaussianBlur(image, mu, kWindow, kWindowSigma);
  cv::GaussianBlur(image.mul(image), meanOfSquares, kWindow, kWindowSigma);
  cv::Mat variance = meanOfSquares - mu.mul(mu);
  // Rounding leaves flat areas slightly negative, whose root is not a
  // number and would spoil every sum of the fits.
  variance = cv::max(variance, 0.0);
  cv::Mat sigma;
  cv::sqrt(variance, sigma);
  sigma += 1.0 / 255;
  return (image - mu) / sigma;
}

// The coefficients times their neighbour at (dy, dx), 0 past the edge.
cv::Mat neighbourProducts(const cv::Mat& n, int dy, int dx) {
  cv::Mat shifted = cv::Mat::zeros(n.size(), n.type());
  const cv::Rect inside = cv::Rect(0, 0, n.cols, n.rows) & cv::Rect(-dx, -dy, n.cols, n.rows);
  if (!inside.empty()) n(inside + cv::Point(dx, dy)).copyTo(shifted(inside));
  return n.mul(shifted);
}

void appendScaleFeatures(const cv::Mat& image, std::vector<double>& features) {
  const cv::Mat n = contrastNormalised(image);
  double sigmaL, sigmaR, alpha;
  fitAggd(n, &sigmaL, &sigmaR, &alpha);
  features.push_back(alpha);
  features.push_back((sigmaL * sigmaL + sigmaR * sigmaR) * 0.5);

  for (const auto& [dy, dx] : kDirections) {
    fitAggd(neighbourProducts(n, dy, dx), &sigmaL, &sigmaR, &alpha);
    const double eta = (sigmaR - sigmaL) * (std::tgamma(2 / alpha) / std::tgamma(1 / alpha)) *
                       (std::sqrt(std::tgamma(1 / alpha)) / std::sqrt(std::tgamma(3 / alpha)));
    features.push_back(alpha);
    features.push_back(eta);
    features.push_back(sigmaL * sigmaL);
    features.push_back(sigmaR * sigmaR);
  }
}

}  // namespace

void computeBrisqueFeatures(const cv::Mat& image, std::vector<double>& features) {
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  for (int scale = 1; scale <= 2; ++scale) {
    const int divisor = 1 << (scale - 1);
    cv::Mat resized;
    cv::resize(grey, resized, cv::Size(grey.cols / divisor, grey.rows / divisor), 0, 0, cv::INTER_CUBIC);
    cv::Mat scaled;
    resized.convertTo(scaled, CV_64F, 1.0 / 255);
    appendScaleFeatures(scaled, features);
  }
}

}  // namespace zenko
