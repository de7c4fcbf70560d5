#pragma once
// The engine's caches for full-reference comparisons, keyed by file
// identity: decoded images, and metric objects prepared on a first image.
// Small, so repeated comparisons against the same files skip decoding and
// set-up without holding many images.
#include <cstddef>
#include <memory>
#include <string>

#include <opencv2/core/mat.hpp>
#include <opencv2/quality/qualitybase.hpp>

#include "host/util/lru_cache.h"

namespace zenko {

using ImageCache = lru11::Cache<std::string, std::shared_ptr<cv::Mat>>;
using QualityCache = lru11::Cache<std::string, cv::Ptr<cv::quality::QualityBase>>;

inline constexpr std::size_t kQualityCacheSize = 3;
inline constexpr std::size_t kQualityCacheElasticity = 1;

}  // namespace zenko
