#pragma once
// The text-line recogniser: a CRNN network whose per-step class scores are
// decoded greedily, CTC-style, against the character list of a keys file.
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/engine/ocr_net.h"

namespace zenko {

struct LineResult {
  std::string text;               // UTF-8
  std::vector<float> charScores;  // one per accepted character
  double time = 0;                // milliseconds
};

class CrnnNet {
 public:
  static constexpr int kDstHeight = 48;

  // Lines are read at `lineHeight` pixels: the engine's networks take 48;
  // other recognisers, such as the older ones at 32, can be read through
  // the same steps.
  explicit CrnnNet(int lineHeight = kDstHeight) : lineHeight_(lineHeight) {}

  // The network, then the keys file: "#" (the blank), one entry per line,
  // then " ". The keys of an earlier load are replaced. Messages for a
  // network that does not load, a keys file that cannot be opened or is not
  // UTF-8, and the number of keys.
  bool loadModel(const std::string& path, const std::string& keysPath);
  // Messages "CrnnNet use Cpu" / "CrnnNet try to use Gpu%d".
  void useGpu(int index) { net_.useGpu(index); }

  // Lines are read at most this wide: a longer one is squeezed to it, so an
  // extreme aspect ratio cannot make one line cost minutes.
  static constexpr int kMaxDstWidth = 8192;

  // One result per image, in order; an empty image, or one the network
  // gives no scores for (it is not loaded, for one), reads as empty text.
  // Nothing when the network fails while it runs. Lines are read side by
  // side, the widest first, so that no long line starts last; each is read
  // at its width bucket (line_width_bucket.h).
  std::optional<std::vector<LineResult>> recognizeAll(const std::vector<cv::Mat>& images) const;

  const std::vector<std::string>& keys() const { return keys_; }

 private:
  std::optional<LineResult> recognize(const cv::Mat& image) const;
  // The width the line is read at: its own, scaled to the line height.
  int readWidth(const cv::Mat& image) const;

  static constexpr float kMean[3] = {127.5f, 127.5f, 127.5f};
  static constexpr float kNorm[3] = {1 / 127.5f, 1 / 127.5f, 1 / 127.5f};
  int lineHeight_;
  OcrNet net_{"CrnnNet", "CrnnNet"};
  std::vector<std::string> keys_;
};

// Greedy decoding of `steps` rows of `classes` scores: each row's first
// maximum; a class other than 0 and inside `keys` is written unless the
// previous row had the same class.
LineResult decodeScores(const float* scores, int steps, int classes, const std::vector<std::string>& keys);

// The lines of a keys file's text: line ends ("\n" or "\r\n") removed, a
// last line without a line end kept, an empty line an empty entry.
std::vector<std::string> splitKeyLines(const std::string& text);

}  // namespace zenko
