#pragma once
// The text detector: a segmentation network that gives a map of text
// probabilities, turned into boxes by the box geometry.
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/engine/box_geometry.h"
#include "ocr/engine/ocr_net.h"
#include "ocr/engine/scale_info.h"

namespace zenko {

class DbNet {
 public:
  DbNet() = default;

  bool loadModel(const std::string& path) { return net_.loadModel(path); }
  // Messages "dbNet use Cpu" / "dbNet try to use Gpu%d".
  void useGpu(int index) { net_.useGpu(index); }

  // The boxes of `image` (the padded page, 8-bit, 3 channels) in its own
  // coordinates; none when the network gives no map of the input's size (it
  // is not loaded, for one). Nothing when the network fails while it runs.
  std::optional<std::vector<DetectedBox>> findTextBoxes(const cv::Mat& image, const ScaleInfo& scale,
                                                        float boxScoreThresh, float boxThresh, float unClipRatio) const;

 private:
  // The probability map of `image` at the scale's size; empty when the
  // network gives no map of that size, nothing when it fails.
  std::optional<cv::Mat> probabilityMap(const cv::Mat& image, const ScaleInfo& scale) const;

  static constexpr float kMean[3] = {123.675f, 116.28f, 103.53f};
  static constexpr float kNorm[3] = {1 / 58.395f, 1 / 57.12f, 1 / 57.375f};
  OcrNet net_{"DBNet", "dbNet"};
};

}  // namespace zenko
