#include "engine/quality/niqe_features.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine/quality/aggd_fit.h"
#include "engine/quality/circular_shift.h"

namespace zenko {

namespace {

// 7 x 7 Gaussian, sigma 7/6, summing to 1.
const cv::Mat& weightingWindow() {
  static const cv::Mat window = [] {
    cv::Mat w(7, 7, CV_64F);
    const double sigma = 7.0 / 6.0;
    for (int y = -3; y <= 3; ++y)
      for (int x = -3; x <= 3; ++x) w.at<double>(y + 3, x + 3) = std::exp(-(x * x + y * y) / (2 * sigma * sigma));
    return cv::Mat(w / cv::sum(w)[0]);
  }();
  return window;
}

cv::Mat weighted(const cv::Mat& image) {
  cv::Mat out;
  cv::filter2D(image, out, -1, weightingWindow(), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  return out;
}

// A difference x - mu of at most this is the rounding of mu, the weighted
// mean of 49 values up to 255 (under 3e-12: 49 roundings of terms and of
// the weights' sum), not a difference of the picture. Without it a uniform
// area's coefficients would be that rounding, of one sign at every pixel
// whatever the grey level, and its statistics those of the rounding.
constexpr double kRoundingOfMean = 1e-9;

// The mean-subtracted contrast-normalised coefficients z = (x - mu) / (sigma + 1)
// and the local deviation sigma = √|W(x²) - mu²|, mu = W(x), in one pass; a
// pixel equal to its neighbourhood's mean within rounding has z = 0.
void normalise(const cv::Mat& image, cv::Mat& z, cv::Mat& sigma) {
  const cv::Mat mu = weighted(image), meanSquare = weighted(image.mul(image));
  z.create(image.size(), CV_64F);
  sigma.create(image.size(), CV_64F);
  for (int i = 0; i < image.rows; ++i) {
    const double *x = image.ptr<double>(i), *m = mu.ptr<double>(i), *m2 = meanSquare.ptr<double>(i);
    double *zi = z.ptr<double>(i), *si = sigma.ptr<double>(i);
    for (int j = 0; j < image.cols; ++j) {
      si[j] = std::sqrt(std::abs(m2[j] - m[j] * m[j]));
      const double centred = x[j] - m[j];
      zi[j] = std::abs(centred) <= kRoundingOfMean ? 0 : centred / (si[j] + 1);
    }
  }
}

}  // namespace

std::array<double, kNiqeScaleFeatures> computeNiqeFeatures(const cv::Mat& block) {
  std::array<double, kNiqeScaleFeatures> features{};
  int next = 0;
  const AggdFit own = fitAggdByTable(block);
  features[next++] = own.alpha;
  features[next++] = (own.betaL + own.betaR) * 0.5;

  static constexpr int kShifts[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};  // (dy, dx)
  for (const auto& [dy, dx] : kShifts) {
    cv::Mat neighbour = block.clone();
    circularShift(neighbour, dx, dy);
    const AggdFit fit = fitAggdByTable(block.mul(neighbour));
    const double eta = std::tgamma(2.0 / fit.alpha) / std::tgamma(1.0 / fit.alpha) * (fit.betaR - fit.betaL);
    features[next++] = fit.alpha;
    features[next++] = eta;
    features[next++] = fit.betaL;
    features[next++] = fit.betaR;
  }
  return features;
}

NiqeBlocks computeNiqeBlocks(const cv::Mat& image, int patchSize) {
  NiqeBlocks blocks;
  const int blockRows = image.rows / patchSize, blockCols = image.cols / patchSize;
  if (blockRows == 0 || blockCols == 0) {
    blocks.features.create(0, kNiqeFeatures, CV_64F);
    return blocks;
  }
  blocks.features.create(blockRows * blockCols, kNiqeFeatures, CV_64F);
  blocks.sharpness.resize(blockRows * blockCols);

  cv::Mat grey, scaled, z, sigma;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(scaled, CV_64F);
  for (int k = 0; k < 2; ++k) {
    const int b = patchSize >> k;
    normalise(scaled, z, sigma);
    for (int r = 0; r < blockRows; ++r) {
      for (int q = 0; q < blockCols; ++q) {
        const int index = r * blockCols + q;
        const cv::Rect area(q * b, r * b, b, b);
        const auto features = computeNiqeFeatures(z(area));
        std::copy(features.begin(), features.end(), blocks.features.ptr<double>(index) + k * kNiqeScaleFeatures);
        if (k == 0) blocks.sharpness[index] = cv::mean(sigma(area))[0];
      }
    }
    // Only the first scale's half is needed; a further halving goes unused.
    if (k == 0) cv::resize(scaled, scaled, cv::Size(image.cols >> 1, image.rows >> 1), 0, 0, cv::INTER_LINEAR);
  }
  return blocks;
}

}  // namespace zenko
