#include "tests/ocr/engine/paddle_models.h"

#include <gtest/gtest.h>

#include <sstream>

#include <opencv2/imgproc.hpp>

#include "tests/support/temp_dir.h"

namespace zenko::test {

namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kScale = 1.0;
constexpr int kThickness = 2;

}  // namespace

std::filesystem::path paddleModel(const std::string& file) {
  return std::filesystem::path(ZENKO_SOURCE_DIR "/../shared/models/paddleocr") / file;
}

std::filesystem::path ppocrv4Model(const std::string& file) {
  return std::filesystem::path(ZENKO_SOURCE_DIR "/../shared/models/ppocrv4") / file;
}

std::string engineCopy(const std::filesystem::path& dir, const std::string& model, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& renames) {
  std::istringstream in(readText(paddleModel(model + ".param")));
  EXPECT_FALSE(in.str().empty()) << model;
  std::string out, line;
  while (std::getline(in, line)) {
    // Whole words only: blob names are words of their own on a layer line.
    std::istringstream words(line);
    std::string renamed;
    for (std::string word; words >> word;) {
      for (const auto& [from, to] : renames)
        if (word == from) word = to;
      renamed += (renamed.empty() ? "" : " ") + word;
    }
    out += renamed + "\n";
  }
  writeFile(dir / (name + ".param"), out);
  std::filesystem::create_symlink(paddleModel(model + ".bin"), dir / (name + ".bin"));
  return (dir / name).string();
}

cv::Mat renderLine(const std::string& text) {
  int baseline = 0;
  const cv::Size size = cv::getTextSize(text, kFont, kScale, kThickness, &baseline);
  const int margin = (size.height + baseline) / 4;
  cv::Mat line(size.height + baseline + 2 * margin, size.width + 2 * margin, CV_8UC3, cv::Scalar::all(255));
  cv::putText(line, text, {margin, margin + size.height}, kFont, kScale, cv::Scalar::all(0), kThickness, cv::LINE_AA);
  return line;
}

cv::Mat renderPage(const std::vector<std::string>& lines, int width, int pitch, std::vector<cv::Range>& bands) {
  cv::Mat page(pitch * (static_cast<int>(lines.size()) + 1), width, CV_8UC3, cv::Scalar::all(255));
  bands.clear();
  for (size_t i = 0; i < lines.size(); i++) {
    const cv::Mat line = renderLine(lines[i]);
    const int top = pitch / 2 + static_cast<int>(i) * pitch;
    line.copyTo(page(cv::Rect(pitch / 2, top, line.cols, line.rows)));
    bands.emplace_back(top, top + line.rows);
  }
  return page;
}

}  // namespace zenko::test
