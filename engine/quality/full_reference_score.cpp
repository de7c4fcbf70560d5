#include "engine/quality/full_reference_score.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/quality.hpp>

#include "engine/quality/downscale_large.h"
#include "engine/quality/file_identity_key.h"
#include "engine/quality/mean_of_channels.h"
#include "engine/quality/quality_metric_code.h"
#include "host/image/image_file.h"

namespace zenko {
namespace {

// What an unbounded PSNR is reported as.
constexpr double kPsnrCeiling = 100;
constexpr double kPeakPixelValue = 255;

template <class Cache>
auto lookUp(Cache& cache, const std::string& key) -> std::optional<decltype(cache.get(key))> {
  if (!cache.contains(key)) return std::nullopt;
  // Another user of the cache may drop the key in between.
  try {
    return cache.get(key);
  } catch (const lru11::KeyNotFound&) {
    return std::nullopt;
  }
}

// The image under `key`, decoded from `path` when the cache does not hold
// it, shrunk and (again) made the cache's most recent; null when unreadable.
std::shared_ptr<cv::Mat> loadImage(const std::string& key, const char* path, ImageCache& images,
                                   const FullReferenceSteps& steps) {
  cv::Mat image;
  if (const auto held = lookUp(images, key)) {
    image = **held;
  } else {
    image = steps.decode(path);
  }
  if (image.empty()) return nullptr;
  downscaleLarge(image);
  auto shared = std::make_shared<cv::Mat>(image);
  images.insert(key, shared);
  return shared;
}

cv::Ptr<cv::quality::QualityBase> prepareMetric(int code, const cv::Mat& reference) {
  switch (code) {
    case kGmsdCompare:
      return cv::quality::QualityGMSD::create(reference);
    case kSsimCompare:
      return cv::quality::QualitySSIM::create(reference);
    case kPsnrCompare:
      return cv::quality::QualityPSNR::create(reference, kPeakPixelValue);
    default:
      return nullptr;
  }
}

}  // namespace

FullReferenceSteps FullReferenceSteps::standard() {
  return {.decode = [](const char* path) { return readImageFile(path, cv::IMREAD_COLOR); }, .prepare = prepareMetric};
}

int computeFullReferenceScore(const char* imagePath, const char* refPath, int code, double* result, ImageCache& images,
                              QualityCache& metrics, const FullReferenceSteps& steps) {
  const std::string keyA = fileIdentityKey(imagePath);
  const std::string keyB = fileIdentityKey(refPath);
  const std::shared_ptr<cv::Mat> a = loadImage(keyA, imagePath, images, steps);
  if (!a) return -1;
  const std::shared_ptr<cv::Mat> b = loadImage(keyB, refPath, images, steps);
  if (!b) return -1;
  if (a->size() != b->size()) return -1;

  const std::string qualityKey = keyA + "_" + std::to_string(code);
  double value = 0;
  // The module raises errors on images it cannot measure (GMSD of an
  // image one pixel wide): they are failures like any other.
  try {
    cv::Ptr<cv::quality::QualityBase> metric;
    if (const auto held = lookUp(metrics, qualityKey)) {
      metric = *held;
    } else {
      metric = steps.prepare(code, *a);
    }
    if (!metric) return -1;
    metrics.insert(qualityKey, metric);
    value = meanOfChannels(metric->compute(*b), a->channels());
  } catch (const cv::Exception&) {
    return -1;
  }
  if (code == kPsnrCompare && !std::isfinite(value)) value = kPsnrCeiling;
  *result = value;
  return 0;
}

}  // namespace zenko
