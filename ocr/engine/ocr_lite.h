#pragma once
// OcrLite, the OCR engine behind IQuoOcr. This build keeps the engine's
// settings and its log; recognition is not part of it yet, so loading and
// recognising answer their failure values.
#include <cstdio>

#include "ocr/engine/quo_ocr.h"

namespace zenko {

class OcrLite final : public IQuoOcr {
 public:
  OcrLite() = default;
  ~OcrLite() override;
  OcrLite(const OcrLite&) = delete;
  OcrLite& operator=(const OcrLite&) = delete;

  void release() override { delete this; }
  void setThreads(int count) override { threads_ = count; }
  void setOutputFlags(bool consoleLog, bool dumpPartImages, bool writeResultImage) override;
  // Opens folder + name + "-result.txt" for the log, closing an earlier one.
  void openResultText(const char* folder, const char* name) override;
  void setGpu(int gpuIndex) override { gpu_ = gpuIndex; }
  bool loadModels(const char* det, const char* cls, const char* rec, const char* keys) override;
  // Both logs write to standard output when the console log is on and to
  // the result text when it is open; UTF-8 either way.
  void logWide(const wchar_t* format, ...) override;
  void logNarrow(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  OcrRunResult* recognizePixels(const KestrelMat* image, int padding, int maxSideLen, float boxScoreThresh,
                                float boxThresh, float unClipRatio, bool doAngle, bool mostAngle) override;
  OcrRunResult* recognizeSource(const char* folder, const char* name, int padding, int maxSideLen,
                                float boxScoreThresh, float boxThresh, float unClipRatio, bool doAngle,
                                bool mostAngle) override;
  void freeResult(OcrRunResult* result) override { delete result; }
  bool gpuListJson(char** text) override;

  int threads() const { return threads_; }
  int gpu() const { return gpu_; }

 private:
  void writeLog(const char* text);

  bool consoleLog_ = false;
  bool dumpPartImages_ = false;
  bool resultTextOpen_ = false;
  bool writeResultImage_ = false;
  std::FILE* resultText_ = nullptr;
  int threads_ = 4;
  int gpu_ = -1;
};

}  // namespace zenko
