#pragma once
// OcrLite, the OCR engine behind IQuoOcr: the text detector finds the lines
// of a page, the angle classifier tells which are upside down, the
// recogniser reads them. Not safe for concurrent recognitions: callers
// serialise them.
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "host/util/lru_cache.h"
#include "ocr/engine/angle_net.h"
#include "ocr/engine/crnn_net.h"
#include "ocr/engine/db_net.h"
#include "ocr/engine/ocr_log.h"
#include "ocr/engine/quo_ocr.h"

namespace zenko {

// Pixels of a page with its border: about 8192 x 8192. The engine holds
// about three 3-channel copies of it while it runs.
inline constexpr long long kMaxPagePixels = 64LL << 20;
// Longest side over shortest. Beyond, the detector's map is stretched
// across the short side until every line it finds is a sliver read at a
// width of thousands of columns: a strip of noise 2 pixels wide and 100000
// long took most of a minute.
inline constexpr int kMaxPageAspect = 100;

class OcrLite final : public IQuoOcr {
 public:
  OcrLite() = default;
  ~OcrLite() override = default;
  OcrLite(const OcrLite&) = delete;
  OcrLite& operator=(const OcrLite&) = delete;

  void release() override { delete this; }
  // Kept only: inference uses the runtime's own thread count.
  void setThreads(int count) override { threads_ = count; }
  void setOutputFlags(bool consoleLog, bool dumpPartImages, bool writeResultImage) override;
  void openResultText(const char* folder, const char* name) override { log_.openResultText(folder, name); }
  // The detector and the recogniser run on Vulkan device `gpuIndex` (the
  // CPU when negative), the classifier on the CPU; for models loaded later.
  void setGpu(int gpuIndex) override;
  bool loadModels(const char* det, const char* cls, const char* rec, const char* keys) override;
  void logWide(const wchar_t* format, ...) override;
  void logNarrow(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  // 8-bit pixels of 3 or 4 channels (1 channel is read as grey); any other
  // record gives no regions and kOcrNoImage, a page beyond kMaxPagePixels
  // or kMaxPageAspect or a failing network kOcrFailed. Writes no file.
  OcrRunResult* recognizePixels(const KestrelMat* image, int padding, int maxSideLen, float boxScoreThresh,
                                float boxThresh, float unClipRatio, bool doAngle, bool mostAngle) override;
  // The image of folder + name from the installed image source (see
  // image_source.h); the result files are written beside it when asked for.
  OcrRunResult* recognizeSource(const char* folder, const char* name, int padding, int maxSideLen, float boxScoreThresh,
                                float boxThresh, float unClipRatio, bool doAngle, bool mostAngle) override;
  void freeResult(OcrRunResult* result) override { delete result; }
  // The text stays valid while the cache holds it: for 63 more calls at least.
  bool gpuListJson(char** text) override;

  int threads() const { return threads_; }
  int gpu() const { return gpu_; }

 private:
  struct Values {
    int padding;
    int maxSideLen;
    float boxScoreThresh;
    float boxThresh;
    float unClipRatio;
    bool doAngle;
    bool mostAngle;
  };
  // Where the result files go; only images from a source have one.
  struct FileTarget {
    std::string folder;
    std::string name;
  };

  OcrRunResult* recognize(const cv::Mat& image, const FileTarget* files, const Values& values);

  OcrLog log_;
  bool dumpPartImages_ = false;
  bool writeResultImage_ = false;
  DbNet dbNet_;
  AngleNet angleNet_;
  CrnnNet crnnNet_;
  lru11::Cache<std::string, std::shared_ptr<std::string>> gpuListCache_{64, 8};
  int threads_ = 4;
  int gpu_ = -1;
};

}  // namespace zenko
