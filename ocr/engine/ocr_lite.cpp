#include "ocr/engine/ocr_lite.h"

#include <algorithm>
#include <cstdarg>
#include <opencv2/imgproc.hpp>

#include "host/util/clock.h"
#include "host/util/unique_id.h"
#include "ocr/engine/gpu_list_json.h"
#include "ocr/engine/image_source.h"
#include "ocr/engine/line_image.h"
#include "ocr/engine/pixel_record.h"
#include "ocr/engine/result_files.h"
#include "ocr/engine/scale_info.h"

namespace zenko {
namespace {

std::string textOf(const char* text) { return text != nullptr ? text : ""; }

OcrRunResult* resultWithStatus(int status) {
  auto* result = new OcrRunResult();
  result->status = status;
  return result;
}

void drawBoxes(cv::Mat& image, const std::vector<DetectedBox>& boxes) {
  const int thickness = std::min(image.cols, image.rows) / 1000 + 2;
  for (const DetectedBox& box : boxes) {
    for (int i = 0; i < 4; ++i) {
      cv::line(image, box.points[i], box.points[(i + 1) % 4], cv::Scalar(0, 0, 255), thickness, cv::LINE_8);
    }
  }
}

}  // namespace

void OcrLite::setOutputFlags(bool consoleLog, bool dumpPartImages, bool writeResultImage) {
  log_.setConsole(consoleLog);
  dumpPartImages_ = dumpPartImages;
  writeResultImage_ = writeResultImage;
}

void OcrLite::setGpu(int gpuIndex) {
  gpu_ = gpuIndex;
  dbNet_.useGpu(gpuIndex);
  angleNet_.useGpu(-1);
  crnnNet_.useGpu(gpuIndex);
}

bool OcrLite::loadModels(const char* det, const char* cls, const char* rec, const char* keys) {
  // Every load is tried, so each failing one says so.
  const bool detLoaded = dbNet_.loadModel(textOf(det));
  const bool clsLoaded = angleNet_.loadModel(textOf(cls));
  const bool recLoaded = crnnNet_.loadModel(textOf(rec), textOf(keys));
  return detLoaded && clsLoaded && recLoaded;
}

void OcrLite::logNarrow(const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_.writeNarrow(format, args);
  va_end(args);
}

void OcrLite::logWide(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  log_.writeWide(format, args);
  va_end(args);
}

OcrRunResult* OcrLite::recognizePixels(const KestrelMat* image, int padding, int maxSideLen, float boxScoreThresh,
                                       float boxThresh, float unClipRatio, bool doAngle, bool mostAngle) {
  return recognize(wrapPixelRecord(image), nullptr,
                   {padding, maxSideLen, boxScoreThresh, boxThresh, unClipRatio, doAngle, mostAngle});
}

OcrRunResult* OcrLite::recognizeSource(const char* folder, const char* name, int padding, int maxSideLen,
                                       float boxScoreThresh, float boxThresh, float unClipRatio, bool doAngle,
                                       bool mostAngle) {
  const FileTarget files{textOf(folder), textOf(name)};
  return recognize(loadImageFromSource(files.folder + files.name), &files,
                   {padding, maxSideLen, boxScoreThresh, boxThresh, unClipRatio, doAngle, mostAngle});
}

OcrRunResult* OcrLite::recognize(const cv::Mat& image, const FileTarget* files, const Values& values) {
  // A negative padding adds no border, so it moves no box either.
  const int padding = std::max(values.padding, 0);
  if (image.empty()) return resultWithStatus(kOcrNoImage);
  if ((image.cols + 2LL * padding) * (image.rows + 2LL * padding) > kMaxPagePixels ||
      std::max(image.cols, image.rows) > kMaxPageAspect * std::min(image.cols, image.rows)) {
    return resultWithStatus(kOcrFailed);
  }
  // The page in three channels with its border; from here on every full-size
  // buffer is this one and the result record.
  const cv::Mat padded = paddedThreeChannels(image, padding);
  if (padded.empty()) return resultWithStatus(kOcrNoImage);
  const ScaleInfo scale = scaleForPage(image.cols, image.rows, padding, values.maxSideLen);

  const double start = nowMs();
  const std::optional<std::vector<DetectedBox>> boxes =
      dbNet_.findTextBoxes(padded, scale, values.boxScoreThresh, values.boxThresh, values.unClipRatio);
  if (!boxes) return resultWithStatus(kOcrFailed);
  auto result = std::make_unique<OcrRunResult>();
  result->dbNetTime = nowMs() - start;

  std::vector<cv::Mat> lines;
  lines.reserve(boxes->size());
  for (const DetectedBox& box : *boxes) {
    lines.push_back(cropLineImage(padded, box.points));
    if (dumpPartImages_ && files != nullptr) {
      writePngFile(partImagePath(files->folder, files->name, lines.size() - 1), lines.back());
    }
  }
  const std::optional<std::vector<AngleResult>> angles = angleNet_.classifyAll(lines, values.doAngle, values.mostAngle);
  if (!angles) return resultWithStatus(kOcrFailed);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if ((*angles)[i].index == 1) turnUpsideDown(lines[i]);
  }
  std::optional<std::vector<LineResult>> texts = crnnNet_.recognizeAll(lines);
  if (!texts) return resultWithStatus(kOcrFailed);

  result->regions.resize(boxes->size());
  for (std::size_t i = 0; i < boxes->size(); ++i) {
    const DetectedBox& box = (*boxes)[i];
    TextRegion& region = result->regions[i];
    for (int k = 0; k < 4; ++k) region.box[k] = {box.points[k].x - padding, box.points[k].y - padding};
    region.boxScore = box.score;
    region.angleIndex = (*angles)[i].index;
    region.angleScore = (*angles)[i].score;
    region.angleTime = (*angles)[i].time;
    region.text = std::move((*texts)[i].text);
    region.charScores = std::move((*texts)[i].charScores);
    region.lineTime = (*texts)[i].time;
    region.regionTime = region.lineTime + region.angleTime;
  }
  result->fullTime = nowMs() - start;

  // The lines are cut, so the page itself takes the outlines; only pixels
  // that are still the caller's own are copied first.
  cv::Mat outlined = padded.data == image.data ? padded.clone() : padded;
  drawBoxes(outlined, *boxes);
  const cv::Mat resultImage = padding >= 1 ? outlined(cv::Rect(padding, padding, image.cols, image.rows)) : outlined;
  if (writeResultImage_ && files != nullptr) writePngFile(resultImagePath(files->folder, files->name), resultImage);
  for (const TextRegion& region : result->regions) result->text += region.text + "\n";
  result->image = copyToPixelRecord(resultImage);
  result->status = 0;
  return result.release();
}

bool OcrLite::gpuListJson(char** text) {
  if (text == nullptr) return false;
  nlohmann::json doc;
  GpuListJson(doc);
  const std::string key = newUuidString();
  gpuListCache_.insert(key, std::make_shared<std::string>(doc.dump(2, ' ', false)));
  // Looking it up again makes it the most recent entry.
  *text = gpuListCache_.get(key)->data();
  return true;
}

}  // namespace zenko
