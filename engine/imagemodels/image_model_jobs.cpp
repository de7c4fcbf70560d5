#include "engine/imagemodels/image_model_jobs.h"

#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/imagemodels/ncnn_image_model.h"
#include "engine/imagemodels/style_model_set.h"
#include "host/image/image_file.h"

namespace zenko {
namespace {

// Canny thresholds and the share of edge pixels a usable style output has.
constexpr double kCannyLow = 50;
constexpr double kCannyHigh = 200;
constexpr double kMinEdgeShare = 0.01;

bool hasEnoughEdges(const cv::Mat& grey) {
  cv::Mat edges;
  cv::Canny(grey, edges, kCannyLow, kCannyHigh, 3, false);
  return cv::sum(edges)[0] >= grey.rows * kMinEdgeShare * grey.cols * 255;
}

}  // namespace

bool runImageModelJob(const std::string& packPath, int gpu, int threads, const cv::Mat& image,
                      const std::string& outPath) {
  NcnnImageModel model;
  cv::Mat result;
  return model.load(packPath, gpu) && model.run(image, &result, threads) && writeImageFile(outPath, result);
}

bool runStyleModelJob(const std::string& packPath, int gpu, int threads, const cv::Mat& image, int styleId,
                      const std::string& out) {
  StyleModelSet styles;
  cv::Mat result;
  if (!styles.load(packPath, gpu) || !styles.run(image, &result, styleId, threads, false)) return false;
  cv::cvtColor(result, result, cv::COLOR_BGR2RGB);
  std::error_code unknown;
  // Anything but a path known to be free counts as a file of someone else's.
  const bool made = std::filesystem::symlink_status(out, unknown).type() == std::filesystem::file_type::not_found;
  if (!writeImageFile(out, result)) return false;
  const cv::Mat written = readImageFile(out, cv::IMREAD_GRAYSCALE);
  if (written.empty()) return false;
  if (hasEnoughEdges(written)) return true;
  std::error_code ignored;
  if (made) std::filesystem::remove(out, ignored);
  return false;
}

}  // namespace zenko
