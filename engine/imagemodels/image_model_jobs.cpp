#include "engine/imagemodels/image_model_jobs.h"

#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/imagemodels/ncnn_image_model.h"
#include "engine/imagemodels/style_model_set.h"
#include "host/image/image_file.h"
#include "host/util/text_encoding.h"

namespace zenko {
namespace {

constexpr int kSuccess = 100;
constexpr int kFailure = -1;

// Canny thresholds and the share of edge pixels a usable style output has.
constexpr double kCannyLow = 50;
constexpr double kCannyHigh = 200;
constexpr double kMinEdgeShare = 0.01;

std::filesystem::path packFile(const char16_t* packPath) { return wideToUtf8(packPath); }

bool hasEnoughEdges(const cv::Mat& grey) {
  cv::Mat edges;
  cv::Canny(grey, edges, kCannyLow, kCannyHigh, 3, false);
  return cv::sum(edges)[0] >= grey.rows * kMinEdgeShare * grey.cols * 255;
}

}  // namespace

int runImageModelJob(const char16_t* packPath, int gpu, int threads, const cv::Mat& image, const char16_t* outPath) {
  NcnnImageModel model;
  cv::Mat result;
  if (!model.load(packFile(packPath), gpu) || !model.run(image, &result, threads)) return kFailure;
  return writeImageFile(wideToAcp(outPath), result) ? kSuccess : kFailure;
}

int runStyleModelJob(const char16_t* packPath, int gpu, int threads, const cv::Mat& image, int styleId,
                     const char16_t* outPath) {
  StyleModelSet styles;
  cv::Mat result;
  if (!styles.load(packFile(packPath), gpu) || !styles.run(image, &result, styleId, threads, false)) return kFailure;
  cv::cvtColor(result, result, cv::COLOR_BGR2RGB);
  const std::string out = wideToAcp(outPath);
  std::error_code unknown;
  // Anything but a path known to be free counts as a file of someone else's.
  const bool made = std::filesystem::symlink_status(out, unknown).type() == std::filesystem::file_type::not_found;
  if (!writeImageFile(out, result)) return kFailure;
  const cv::Mat written = readImageFile(out, cv::IMREAD_GRAYSCALE);
  if (written.empty()) return kFailure;
  if (hasEnoughEdges(written)) return kSuccess;
  std::error_code ignored;
  if (made) std::filesystem::remove(out, ignored);
  return kFailure;
}

}  // namespace zenko
