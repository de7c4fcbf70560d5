#pragma once
// GMSD, SSIM and PSNR of an image against a reference (the engine's quality
// codes 32, 33 and 34) on OpenCV's quality module, over the engine's caches:
// decoded images by file identity, and metric objects prepared on the first
// image by its identity and the code.
#include <functional>

#include <opencv2/core/mat.hpp>
#include <opencv2/quality/qualitybase.hpp>

#include "engine/quality/quality_caches.h"

namespace zenko {

// The two costly steps, which tests replace to count them.
struct FullReferenceSteps {
  // The image at `path` (UTF-8), 8-bit BGR; empty when it cannot be read.
  std::function<cv::Mat(const char* path)> decode;
  // The metric of `code` prepared on `reference`; null for another code.
  std::function<cv::Ptr<cv::quality::QualityBase>(int code, const cv::Mat& reference)> prepare;

  // readImageFile in colour (host/image/image_file.h), and the module's
  // metrics (PSNR with a peak of 255).
  static FullReferenceSteps standard();
};

// The metric of `code` of the reference `imagePath` against `refPath`, both
// first shrunk by downscaleLarge, reduced to one number by meanOfChannels;
// a PSNR without a finite value (a channel without error) is 100. 0 with
// *result written; -1, *result untouched, when an image cannot be read, the
// sizes differ, the code is not one of the three or the metric fails.
int computeFullReferenceScore(const char* imagePath, const char* refPath, int code, double* result, ImageCache& images,
                              QualityCache& metrics, const FullReferenceSteps& steps = FullReferenceSteps::standard());

}  // namespace zenko
