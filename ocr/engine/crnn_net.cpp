#include "ocr/engine/crnn_net.h"

#include <algorithm>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include "host/util/clock.h"
#include "host/util/file_util.h"
#include "host/util/text_encoding.h"
#include "ocr/engine/line_width_bucket.h"

namespace zenko {

LineResult decodeScores(const float* scores, int steps, int classes, const std::vector<std::string>& keys) {
  LineResult line;
  const int keyCount = static_cast<int>(keys.size());
  int previous = -1;
  for (int t = 0; t < steps; ++t) {
    const float* row = scores + static_cast<size_t>(t) * static_cast<size_t>(classes);
    int best = 0;
    for (int k = 1; k < classes; ++k) {
      if (row[k] > row[best]) best = k;
    }
    if (best > 0 && best < keyCount && (t == 0 || best != previous)) {
      line.text += keys[static_cast<size_t>(best)];
      line.charScores.push_back(row[best]);
    }
    previous = best;
  }
  return line;
}

std::vector<std::string> splitKeyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = next;
  }
  return lines;
}

bool CrnnNet::loadModel(const std::string& path, const std::string& keysPath) {
  keys_.clear();
  if (!net_.loadModel(path)) return false;
  const std::optional<std::string> text = readWholeFile(keysPath);
  if (!text) {
    std::printf("The keys.txt file was not found\n");
    return false;
  }
  // The keys become the text of every line read, so they must be UTF-8.
  if (!isWellFormedUtf8(*text)) {
    std::printf("The keys.txt file is not UTF-8\n");
    return false;
  }
  keys_.push_back("#");
  for (std::string& line : splitKeyLines(*text)) keys_.push_back(std::move(line));
  keys_.push_back(" ");
  std::printf("total keys size(%lu)\n", static_cast<unsigned long>(keys_.size()));
  return true;
}

int CrnnNet::readWidth(const cv::Mat& image) const {
  const float scale = static_cast<float>(lineHeight_) / static_cast<float>(image.rows);
  const float width = std::min(static_cast<float>(image.cols) * scale, static_cast<float>(kMaxDstWidth));
  return width >= 1.0f ? static_cast<int>(width) : 0;
}

std::optional<LineResult> CrnnNet::recognize(const cv::Mat& image) const {
  const int width = readWidth(image);
  // A line too narrow to keep a column reads as nothing.
  if (width == 0) return LineResult{};
  cv::Mat resized;
  cv::resize(image, resized, cv::Size(width, lineHeight_), 0, 0, cv::INTER_LINEAR);
  const int bucket = lineBucketWidth(width, kMaxDstWidth);
  nn::Mat output;
  if (!net_.run(padLineTo(resized, bucket), kMean, kNorm, output)) return std::nullopt;
  if (output.empty() || output.elemsize != 4 || output.elempack != 1 || output.dims > 2) return LineResult{};
  return decodeScores(output, stepsInsideWidth(width, bucket, output.h), output.w, keys_);
}

std::optional<std::vector<LineResult>> CrnnNet::recognizeAll(const std::vector<cv::Mat>& images) const {
  std::vector<std::size_t> widestFirst(images.size());
  std::vector<int> widths(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    widestFirst[i] = i;
    widths[i] = images[i].empty() ? 0 : readWidth(images[i]);
  }
  std::stable_sort(widestFirst.begin(), widestFirst.end(),
                   [&](std::size_t a, std::size_t b) { return widths[a] > widths[b]; });
  std::vector<LineResult> results(images.size());
  const bool ok = net_.forEachItem(images.size(), [&](std::size_t k) {
    const std::size_t i = widestFirst[k];
    const double start = nowMs();
    std::optional<LineResult> result = images[i].empty() ? LineResult{} : recognize(images[i]);
    if (!result) return false;
    result->time = nowMs() - start;
    results[i] = std::move(*result);
    return true;
  });
  if (!ok) return std::nullopt;
  return results;
}

}  // namespace zenko
