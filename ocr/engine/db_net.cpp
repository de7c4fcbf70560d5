#include "ocr/engine/db_net.h"

#include <cstring>
#include <opencv2/imgproc.hpp>

namespace zenko {

std::optional<cv::Mat> DbNet::probabilityMap(const cv::Mat& image, const ScaleInfo& scale) const {
  cv::Mat resized;
  cv::resize(image, resized, cv::Size(scale.dstWidth, scale.dstHeight), 0, 0, cv::INTER_LINEAR);
  nn::Mat output;
  if (!net_.run(resized, kMean, kNorm, output)) return std::nullopt;
  // The map is read row by row, so its shape must be the input's exactly.
  if (output.dims < 2 || output.w != scale.dstWidth || output.h != scale.dstHeight || output.elemsize != 4 ||
      output.elempack != 1) {
    return cv::Mat();
  }
  cv::Mat map(scale.dstHeight, scale.dstWidth, CV_32FC1);
  const nn::Mat plane = output.channel(0);
  for (int y = 0; y < scale.dstHeight; ++y) {
    std::memcpy(map.ptr<float>(y), plane.row(y), sizeof(float) * static_cast<size_t>(scale.dstWidth));
  }
  return map;
}

std::optional<std::vector<DetectedBox>> DbNet::findTextBoxes(const cv::Mat& image, const ScaleInfo& scale,
                                                             float boxScoreThresh, float boxThresh,
                                                             float unClipRatio) const {
  const std::optional<cv::Mat> map = probabilityMap(image, scale);
  if (!map) return std::nullopt;
  if (map->empty()) return std::vector<DetectedBox>();
  const cv::Mat mask = *map > boxThresh;
  return extractBoxes(*map, mask, scale, boxScoreThresh, unClipRatio);
}

}  // namespace zenko
