#pragma once
// A test double of the OCR engine: each recognition answers the next
// scripted result (or throws, or gives none) and remembers what it was
// given. recognizeSource loads its image through the console's image
// source, as the real engine does.
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/engine/quo_ocr.h"

namespace zenko::test {

// A line for a scripted result.
TextRegion textLine(const std::string& text, std::vector<float> charScores = {0.5f},
                    std::array<TextPoint, 4> box = {TextPoint{1, 2}, {30, 2}, {30, 12}, {1, 12}});

class FakeOcr final : public IQuoOcr {
 public:
  // Failed: a result with the status of a network that failed.
  enum class Outcome { Result, Throw, Null, Failed };
  struct Script {
    Outcome outcome = Outcome::Result;
    std::vector<TextRegion> regions;
  };

  // What the recognitions answer, in turn; the last one repeats.
  void script(std::vector<Script> scripts);
  void answerLines(std::vector<TextRegion> regions) { script({{Outcome::Result, std::move(regions)}}); }

  // Called inside each recognizePixels, before it answers.
  std::function<void(const KestrelMat&)> onPixels;

  // gpuListJson answers true with this text when set.
  std::optional<std::string> gpuList;

  int pixelCalls() const { return pixelCalls_; }
  int outstandingResults() const { return outstanding_; }
  // The last image recognizeSource loaded (empty when it failed), its
  // folder + name, and the result texts opened.
  cv::Mat lastSourceImage;
  std::string lastSource;
  std::vector<std::string> resultTexts;
  std::string log;  // what logWide wrote

  void release() override {}
  void setThreads(int) override {}
  void setOutputFlags(bool, bool, bool) override {}
  void openResultText(const char* folder, const char* name) override;
  void setGpu(int) override {}
  bool loadModels(const char*, const char*, const char*, const char*) override { return true; }
  void logWide(const wchar_t* format, ...) override;
  void logNarrow(const char*, ...) override {}
  OcrRunResult* recognizePixels(const KestrelMat* image, int padding, int maxSideLen, float boxScoreThresh,
                                float boxThresh, float unClipRatio, bool doAngle, bool mostAngle) override;
  OcrRunResult* recognizeSource(const char* folder, const char* name, int padding, int maxSideLen, float boxScoreThresh,
                                float boxThresh, float unClipRatio, bool doAngle, bool mostAngle) override;
  void freeResult(OcrRunResult* result) override;
  bool gpuListJson(char** text) override;

 private:
  OcrRunResult* next();

  std::mutex lock_;
  std::deque<Script> scripts_{Script{}};
  std::atomic<int> pixelCalls_{0};
  std::atomic<int> outstanding_{0};
};

}  // namespace zenko::test
