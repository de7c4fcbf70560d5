#pragma once
// The text-angle classifier: tells for every line image whether it is
// upright (0) or upside down (1). Always on the CPU.
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/engine/ocr_net.h"

namespace zenko {

struct AngleResult {
  int index = -1;  // -1 when the step is off
  float score = 0;
  double time = 0;  // milliseconds
};

class AngleNet {
 public:
  // The network's input: a window of a line scaled to this height.
  static constexpr int kDstWidth = 192;
  static constexpr int kDstHeight = 48;
  // A line longer than this many windows is classified from this many,
  // spread evenly from its start to its end: on long printed lines that
  // decides as well as every window does, at a fraction of the cost.
  static constexpr int kMaxWindows = 4;

  bool loadModel(const std::string& path) { return net_.loadModel(path); }
  // Messages "AngleNet use Cpu" / "AngleNet try to use Gpu%d".
  void useGpu(int index) { net_.useGpu(index); }

  // One result per image, in order. Each line is scaled to kDstHeight with
  // its aspect ratio kept and cut into windows of kDstWidth columns (the
  // last filled out with the normalised value of a mid-grey pixel), and the
  // class scores are averaged over the windows: squeezed into one window, a
  // long line is unlike anything the network learnt and is often taken for
  // a turned one. An empty image, or any image the network gives no scores
  // for (it is not loaded, for one), is upright with score 0. With mostAngle
  // every index becomes the majority's (see applyMostAngle). Nothing when
  // the network fails while it runs.
  std::optional<std::vector<AngleResult>> classifyAll(const std::vector<cv::Mat>& images, bool doAngle,
                                                      bool mostAngle) const;

 private:
  std::optional<AngleResult> classify(const cv::Mat& image) const;

  static constexpr float kMean[3] = {127.5f, 127.5f, 127.5f};
  static constexpr float kNorm[3] = {1 / 127.5f, 1 / 127.5f, 1 / 127.5f};
  OcrNet net_{"AngleNet", "AngleNet"};
};

// The first class whose score is strictly greater than every earlier one,
// starting from class 0 with score 0 (so no positive score gives class 0
// with score 0).
AngleResult argMaxFromZero(const float* scores, int count);

// Every index becomes 1 when the indexes sum to at least half the number of
// results (a tie turns every line), else 0. Nothing to do for no results.
void applyMostAngle(std::vector<AngleResult>& results);

}  // namespace zenko
