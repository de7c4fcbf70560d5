// Printed text through the real networks: the angle classifier on lines of
// every length in several fonts, and whole pages read upright and turned.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "ocr/engine/angle_net.h"
#include "ocr/engine/ocr_lite.h"
#include "ocr/models/ocr_options.h"
#include "tests/ocr/engine/paddle_models.h"
#include "tests/support/rendered_text.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using test::Font;

const Font kFonts[] = {test::kDejaVuSans, test::kDejaVuSerif, test::kDejaVuSansMono, test::kLiberationSans,
                       test::kLiberationSerif};

// The words of the sample prose from the `first`-th on, as few as make a
// line at least `aspect` times as wide as it is high.
cv::Mat lineOfAspect(const Font& font, int pixels, int aspect, int first, std::string& text) {
  std::istringstream prose(test::kSampleProse);
  std::string word;
  for (int i = 0; i < first; ++i) prose >> word;
  cv::Mat line;
  text.clear();
  while (prose >> word) {
    text += (text.empty() ? "" : " ") + word;
    line = test::renderFontLine(font, pixels, text);
    if (line.cols >= aspect * line.rows) break;
  }
  return line;
}

// The regions' texts from the top of the text to its bottom: the top of the
// page, or its bottom when the page was turned.
std::string readingOrder(const OcrRunResult& result, bool turned) {
  std::vector<std::pair<int, const std::string*>> rows;
  for (const TextRegion& region : result.regions) {
    int middle = 0;
    for (const TextPoint& p : region.box) middle += p.y;
    rows.emplace_back(turned ? -middle : middle, &region.text);
  }
  std::sort(rows.begin(), rows.end());
  std::string text;
  for (const auto& [middle, line] : rows) text += (text.empty() ? "" : "\n") + *line;
  return text;
}

class PrintedText : public testing::Test {
 protected:
  void SetUp() override {
    for (const std::filesystem::path& file :
         {test::paddleModel("cls-sim-op.param"), test::ppocrv4Model("det.param"), test::ppocrv4Model("rec.param")}) {
      if (!std::filesystem::exists(file)) GTEST_SKIP() << "the real networks are not here: " << file;
    }
    cls_ = test::engineCopy(dir_.path(), "cls-sim-op", "cls", {{"out", "output"}});
  }

  test::TempDir dir_;
  std::string cls_;
};

TEST_F(PrintedText, EveryLineIsClassifiedUprightOrTurnedAtAnyLength) {
  AngleNet net;
  testing::internal::CaptureStdout();
  net.useGpu(-1);
  ASSERT_TRUE(net.loadModel(cls_));
  testing::internal::GetCapturedStdout();
  std::vector<cv::Mat> lines;
  std::vector<std::string> names;
  int first = 0;
  for (const Font& font : kFonts) {
    for (const int pixels : {16, 24}) {
      for (const int aspect : {2, 4, 8, 16, 32, 50}) {
        std::string text;
        const cv::Mat line = lineOfAspect(font, pixels, aspect, first, text);
        ASSERT_FALSE(line.empty()) << font.file;
        first = (first + 7) % 150;
        cv::Mat turned;
        cv::rotate(line, turned, cv::ROTATE_180);
        lines.push_back(line);
        lines.push_back(turned);
        std::ostringstream name;
        name << font.name << " " << pixels << " px, " << line.cols << " x " << line.rows << ": \"" << text << "\"";
        names.push_back(name.str());
      }
    }
  }
  const std::vector<AngleResult> angles = net.classifyAll(lines, true, false).value();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(angles[i].index, static_cast<int>(i % 2))
        << names[i / 2] << (i % 2 ? " turned" : " upright") << ", score " << angles[i].score;
  }
}

TEST_F(PrintedText, APageOfLongLinesReadsAlikeUprightAndTurned) {
  OcrLite engine;
  testing::internal::CaptureStdout();
  engine.setGpu(-1);
  ASSERT_TRUE(engine.loadModels(test::ppocrv4Model("det").c_str(), cls_.c_str(), test::ppocrv4Model("rec").c_str(),
                                test::ppocrv4Model("keys.txt").c_str()));
  testing::internal::GetCapturedStdout();
  // Lines about 65 times as wide as high.
  const test::PrintedPage page = test::printedPage(test::kDejaVuSans, 20, {1400, 600}, 60, 30);
  ASSERT_FALSE(page.image.empty());
  std::string truth;
  for (const std::string& line : page.lines) truth += (truth.empty() ? "" : "\n") + line;
  cv::Mat turnedPage;
  cv::rotate(page.image, turnedPage, cv::ROTATE_180);
  const OcrOptions defaults(1, -1);
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "upright");
    const cv::Mat& image = turned ? turnedPage : page.image;
    const KestrelMat record(CV_8UC3, image.cols, image.rows, image.data, static_cast<int>(image.step), false);
    const std::unique_ptr<OcrRunResult> result(
        engine.recognizePixels(&record, defaults.padding, defaults.maxSideLen, defaults.boxScoreThresh,
                               defaults.boxThresh, defaults.unClipRatio, defaults.doAngle, defaults.mostAngle));
    ASSERT_EQ(result->regions.size(), page.lines.size());
    for (const TextRegion& region : result->regions) EXPECT_EQ(region.angleIndex, turned ? 1 : 0);
    const std::string read = readingOrder(*result, turned);
    EXPECT_LE(test::characterErrorRate(read, truth), 0.02) << "read:\n" << read;
  }
}

}  // namespace
}  // namespace zenko
