#pragma once
// IQuoOcr, the OCR engine's interface, and its result records.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/util/kestrel_mat.h"

namespace zenko {

struct TextPoint {
  int x = 0;
  int y = 0;
};

// One detected and read line.
struct TextRegion {
  // Top-left, top-right, bottom-right, bottom-left, in the coordinates of the
  // unpadded input.
  std::array<TextPoint, 4> box{};
  float boxScore = 0;
  int angleIndex = -1;  // -1 angle step off, 0 upright, 1 upside down
  float angleScore = 0;
  double angleTime = 0;
  std::string text;  // UTF-8
  std::vector<float> charScores;
  double lineTime = 0;
  double regionTime = 0;
};

// The status of a result whose image could not be had: a source that did
// not load, or a pixel record that is not a valid 8-bit image.
inline constexpr int kOcrNoImage = -999;
// The status of a result that could not be made: a page too large to serve,
// or a loaded network that failed while it ran (it says why on stderr).
inline constexpr int kOcrFailed = -1;

// The result of one recognition; made by the engine, given back through
// IQuoOcr::freeResult.
struct OcrRunResult {
  double dbNetTime = 0;
  std::vector<TextRegion> regions;
  std::shared_ptr<KestrelMat> image;  // the input with the boxes drawn
  double fullTime = 0;
  std::string text;  // every region's text followed by "\n"
  int status = 0;    // 0 after a run, else kOcrNoImage or kOcrFailed
};

class IQuoOcr {
 public:
  virtual ~IQuoOcr() = default;
  // Destroys the engine; its users never delete it.
  virtual void release() = 0;
  virtual void setThreads(int count) = 0;
  virtual void setOutputFlags(bool consoleLog, bool dumpPartImages, bool writeResultImage) = 0;
  virtual void openResultText(const char* folder, const char* name) = 0;
  // Takes effect for the models loaded afterwards; -1 is the CPU.
  virtual void setGpu(int gpuIndex) = 0;
  // Paths without extension, then the keys file; true when all three load.
  virtual bool loadModels(const char* det, const char* cls, const char* rec, const char* keys) = 0;
  virtual void logWide(const wchar_t* format, ...) = 0;
  virtual void logNarrow(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual OcrRunResult* recognizePixels(const KestrelMat* image, int padding, int maxSideLen, float boxScoreThresh,
                                        float boxThresh, float unClipRatio, bool doAngle, bool mostAngle) = 0;
  virtual OcrRunResult* recognizeSource(const char* folder, const char* name, int padding, int maxSideLen,
                                        float boxScoreThresh, float boxThresh, float unClipRatio, bool doAngle,
                                        bool mostAngle) = 0;
  // Null does nothing.
  virtual void freeResult(OcrRunResult* result) = 0;
  // The GPU list as JSON text, owned by the engine; true.
  virtual bool gpuListJson(char** text) = 0;
};

}  // namespace zenko
