// Whole recognitions with the fixture networks: dark coloured bars on white,
// each found as one region and read as the key of its colour.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nn/vulkan/gpu.h"
#include "ocr/engine/image_source.h"
#include "ocr/engine/ocr_lite.h"
#include "tests/nn/vulkan/vulkan_test_env.h"
#include "tests/support/ocr_bar_page.h"
#include "tests/support/peak_memory.h"
#include "tests/support/temp_dir.h"
#include "tools/nn_fixture_writer.h"
#include "tools/ocr_fixture_nets.h"

namespace zenko {
namespace {

using test::Bar;
using test::barPage;
using test::kBars;

cv::Rect regionBounds(const TextRegion& region) {
  std::vector<cv::Point> points;
  for (const TextPoint& p : region.box) points.emplace_back(p.x, p.y);
  return cv::boundingRect(points);
}

// The loader the console front end installs, as far as files go: R, G, B.
cv::Mat loadFile(const std::string& path) {
  cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  if (!image.empty()) cv::cvtColor(image, image, cv::COLOR_BGR2RGB);
  return image;
}

class OcrRecognition : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tools::writeOcrFixtureModels(dir_.path(), tools::OcrFixtureSize::Small));
    load(-1);
  }

  void load(int gpu) {
    testing::internal::CaptureStdout();
    engine_.setGpu(gpu);
    const bool loaded =
        engine_.loadModels(path("det").c_str(), path("cls").c_str(), path("rec").c_str(), path("keys.txt").c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  OcrRunResult* recognize(const cv::Mat& page, int padding, int maxSideLen, bool mostAngle) {
    const KestrelMat record(CV_8UC3, page.cols, page.rows, page.data, static_cast<int>(page.step), false);
    return engine_.recognizePixels(&record, padding, maxSideLen, 0.5f, 0.3f, 1.6f, true, mostAngle);
  }

  // A region read as `bar`'s colour key, the colour well above the blank.
  static void expectReadAs(const TextRegion& region, const Bar& bar) {
    EXPECT_EQ(region.text, tools::kOcrFixtureColours[bar.colour].key);
    ASSERT_EQ(region.charScores.size(), 1u);
    EXPECT_GT(region.charScores[0], 0.5f) << "the colour beat the blank";
  }

  // A region's box around bar number `index`, not much larger.
  static void expectBoxAround(const TextRegion& region, const Bar& bar, int index) {
    EXPECT_GT(region.boxScore, 0.9f);
    const cv::Rect bounds = regionBounds(region);
    EXPECT_EQ(bounds & bar.rect, bar.rect) << "the box encloses bar " << index;
    EXPECT_LT(bounds.area(), bar.rect.area() * 4) << "and is not much larger";
  }

  // One region is bar number `index`: read, boxed, and classed upside down
  // for the third colour unless `mostAngle`.
  static void expectBarRead(const TextRegion& region, const Bar& bar, int index, bool mostAngle) {
    expectReadAs(region, bar);
    expectBoxAround(region, bar, index);
    EXPECT_EQ(region.angleIndex, !mostAngle && bar.colour == 2 ? 1 : 0) << "bar " << index;
    EXPECT_GT(region.angleScore, 0.0f);
    EXPECT_EQ(region.regionTime, region.angleTime + region.lineTime);
  }

  // The regions read R (top), B (right), G (below R).
  static void expectBarsRead(const OcrRunResult& result, bool mostAngle) {
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.text, "R\nB\nG\n");
    ASSERT_EQ(result.regions.size(), 3u);
    const int order[] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) expectBarRead(result.regions[i], kBars[order[i]], order[i], mostAngle);
  }

  test::TempDir dir_;
  OcrLite engine_;
};

TEST_F(OcrRecognition, ReadsEveryBarAsItsColoursKey) {
  const cv::Mat page = barPage();
  const cv::Mat original = page.clone();
  for (const bool mostAngle : {false, true}) {
    OcrRunResult* result = recognize(page, 2, 1024, mostAngle);
    SCOPED_TRACE(mostAngle ? "mostAngle" : "each line its own angle");
    expectBarsRead(*result, mostAngle);
    EXPECT_GT(result->fullTime, result->dbNetTime);

    // The result image: the page without padding, with red outlines drawn
    // through the box corners.
    ASSERT_TRUE(result->image);
    ASSERT_EQ(result->image->width, page.cols);
    ASSERT_EQ(result->image->height, page.rows);
    const cv::Mat drawn(page.rows, page.cols, CV_8UC3, result->image->data, result->image->step);
    const TextPoint corner = result->regions[0].box[0];
    EXPECT_EQ(drawn.at<cv::Vec3b>(corner.y, corner.x), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(drawn.at<cv::Vec3b>(150, 200), cv::Vec3b(255, 255, 255)) << "away from every box";
    engine_.freeResult(result);
  }
  EXPECT_EQ(cv::norm(page, original, cv::NORM_INF), 0.0) << "the caller's page is not drawn on";
}

TEST_F(OcrRecognition, ScaleAndPaddingDoNotChangeWhatIsRead) {
  const cv::Mat page = barPage();
  const struct { int padding, maxSideLen; } cases[] = {{0, 1024}, {50, 1024}, {2, 320}, {-4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "padding " << c.padding << ", maxSideLen " << c.maxSideLen);
    OcrRunResult* result = recognize(page, c.padding, c.maxSideLen, true);
    expectBarsRead(*result, true);
    ASSERT_TRUE(result->image);
    EXPECT_EQ(result->image->width, page.cols);
    engine_.freeResult(result);
  }
}

TEST_F(OcrRecognition, NoTextGivesNoRegions) {
  const cv::Mat blank(120, 200, CV_8UC3, cv::Scalar::all(255));
  OcrRunResult* result = recognize(blank, 2, 1024, true);
  EXPECT_EQ(result->status, 0);
  EXPECT_TRUE(result->regions.empty());
  EXPECT_EQ(result->text, "");
  engine_.freeResult(result);
}

TEST_F(OcrRecognition, ABarAtTheBorderStillReadsWithoutPadding) {
  // A bar in the page's corner: its box is clamped to the page.
  cv::Mat page(100, 200, CV_8UC3, cv::Scalar::all(255));
  const unsigned char* red = tools::kOcrFixtureColours[0].pixel;
  page(cv::Rect(0, 0, 120, 12)).setTo(cv::Scalar(red[0], red[1], red[2]));
  OcrRunResult* result = recognize(page, 0, 1024, true);
  EXPECT_EQ(result->status, 0);
  ASSERT_EQ(result->regions.size(), 1u);
  EXPECT_EQ(result->regions[0].text, "R");
  EXPECT_EQ(regionBounds(result->regions[0]).tl(), cv::Point(0, 0));
  engine_.freeResult(result);
}

TEST_F(OcrRecognition, ASourceImageWritesTheResultFilesBesideIt) {
  setImageSourceLoader(loadFile);
  const cv::Mat page = barPage();
  cv::Mat bgr;
  cv::cvtColor(page, bgr, cv::COLOR_RGB2BGR);
  ASSERT_TRUE(cv::imwrite(path("page.png"), bgr));
  const std::string folder = dir_.path().string() + "/";

  engine_.setOutputFlags(false, true, true);
  OcrRunResult* result = engine_.recognizeSource(folder.c_str(), "page.png", 2, 1024, 0.5f, 0.3f, 1.6f, true, false);
  expectBarsRead(*result, false);
  engine_.freeResult(result);

  // PNG data under the engine's names, stored channel order taken as R, G, B.
  const cv::Mat written = loadFile(path("page.png-result.jpg"));
  ASSERT_EQ(written.size(), page.size());
  EXPECT_EQ(written.at<cv::Vec3b>(50, 100), page.at<cv::Vec3b>(50, 100)) << "inside the red bar";
  for (int i = 0; i < 3; ++i) {
    const cv::Mat part = loadFile(path("page.png-part-" + std::to_string(i) + ".jpg"));
    ASSERT_FALSE(part.empty()) << i;
    EXPECT_GT(part.cols, part.rows) << "a line image, turned upright when tall";
  }
  const cv::Mat bluePart = loadFile(path("page.png-part-1.jpg"));
  const unsigned char* blue = tools::kOcrFixtureColours[2].pixel;
  EXPECT_EQ(bluePart.at<cv::Vec3b>(bluePart.rows / 2, bluePart.cols / 2), cv::Vec3b(blue[0], blue[1], blue[2]));

  result = engine_.recognizeSource(folder.c_str(), "absent.png", 2, 1024, 0.5f, 0.3f, 1.6f, true, true);
  EXPECT_EQ(result->status, kOcrNoImage);
  EXPECT_TRUE(result->regions.empty());
  EXPECT_FALSE(result->image);
  EXPECT_EQ(result->dbNetTime, 0.0);
  EXPECT_EQ(result->fullTime, 0.0);
  engine_.freeResult(result);
  setImageSourceLoader(nullptr);
}

TEST_F(OcrRecognition, ADetectorMapOfAnotherSizeFindsNothing) {
  // A map of half the input's size: reading it as full size would run past it.
  tools::NetWriter halfSize;
  halfSize.layer("Input", "input", {}, {"input"}, {{0, 0}, {1, 0}, {2, 3}});
  halfSize.layer("Pooling", "output", {"input"}, {"output"}, {{0, 0}, {1, 2}, {2, 2}});
  ASSERT_TRUE(halfSize.save(dir_ / "det.param", dir_ / "det.bin"));
  load(-1);
  OcrRunResult* result = recognize(barPage(), 2, 1024, true);
  EXPECT_EQ(result->status, 0);
  EXPECT_TRUE(result->regions.empty());
  engine_.freeResult(result);
}

TEST_F(OcrRecognition, APageCostsAboutTwoCopiesOfItself) {
  // The three-channel page, the result's copy and the networks' small
  // working set: no other full-size copies.
  cv::Mat page(5000, 5000, CV_8UC3, cv::Scalar::all(255));
  const std::size_t pageBytes = page.total() * page.elemSize();
  const test::PeakMemory peak;
  OcrRunResult* result = recognize(page, 2, 1024, true);
  const long long growth = peak.growthBytes();
  ASSERT_EQ(result->status, 0);
  engine_.freeResult(result);
  EXPECT_LT(growth, static_cast<long long>(3 * pageBytes)) << "page of " << pageBytes << " bytes";
}

TEST_F(OcrRecognition, APageBeyondTheBoundFailsAtOnceAndTheNextIsRead) {
  const cv::Mat huge(8200, 8200, CV_8UC1, cv::Scalar::all(255));  // 67 MB of grey
  const KestrelMat record(CV_8UC1, huge.cols, huge.rows, huge.data, huge.cols, false);
  const test::PeakMemory peak;
  OcrRunResult* refused = engine_.recognizePixels(&record, 2, 1024, 0.5f, 0.3f, 1.6f, true, true);
  EXPECT_EQ(refused->status, kOcrFailed);
  EXPECT_TRUE(refused->regions.empty());
  EXPECT_LT(peak.growthBytes(), 16 << 20) << "refused before any copy";
  engine_.freeResult(refused);

  OcrRunResult* next = recognize(barPage(), 2, 1024, true);
  expectBarsRead(*next, true);
  engine_.freeResult(next);
}

TEST_F(OcrRecognition, ExtremeAspectRatiosFailAtOnceAndLongLinesAreRead) {
  for (const cv::Size size : {cv::Size(100000, 2), cv::Size(2, 100000)}) {
    const cv::Mat strip(size, CV_8UC3, cv::Scalar::all(0));
    OcrRunResult* refused = recognize(strip, 2, 1024, true);
    EXPECT_EQ(refused->status, kOcrFailed) << size;
    engine_.freeResult(refused);
  }
  // Within the bound, a bar longer than OpenCV can warp is still read.
  const unsigned char* red = tools::kOcrFixtureColours[0].pixel;
  cv::Mat page(400, 33000, CV_8UC3, cv::Scalar::all(255));
  page(cv::Rect(100, 150, 32800, 100)).setTo(cv::Scalar(red[0], red[1], red[2]));
  OcrRunResult* result = nullptr;
  ASSERT_NO_THROW(result = recognize(page, 2, 1024, true));
  EXPECT_EQ(result->status, 0);
  EXPECT_EQ(result->text, std::string(tools::kOcrFixtureColours[0].key) + "\n");
  engine_.freeResult(result);
}

TEST_F(OcrRecognition, ARecogniserThatFailsWhileItRunsFailsTheRecognition) {
  // Loads, but its Reshape cannot reshape any line: every run fails.
  tools::NetWriter failing;
  failing.layer("Input", "input", {}, {"input"});
  failing.layer("Reshape", "output", {"input"}, {"output"}, {{0, 7}, {1, 5}, {2, 3}});
  ASSERT_TRUE(failing.save(dir_ / "rec.param", dir_ / "rec.bin"));
  load(-1);
  testing::internal::CaptureStderr();
  OcrRunResult* result = recognize(barPage(), 2, 1024, true);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result->status, kOcrFailed) << "not an empty reading";
  EXPECT_TRUE(result->regions.empty());
  EXPECT_FALSE(said.empty()) << "the runtime says what failed";
  engine_.freeResult(result);
}

class OcrRecognitionOnVulkan : public OcrRecognition {
 protected:
  static void SetUpTestSuite() { test::useOnlyVulkanDriver(test::kLavapipeDriver); }
  // Only once the engine and its networks are gone.
  static void TearDownTestSuite() { nn::destroy_gpu_instance(); }
};

TEST_F(OcrRecognitionOnVulkan, ReadsAsOnTheCpu) {
  if (nn::get_gpu_count() == 0) GTEST_SKIP() << "no Vulkan device";
  load(0);
  OcrRunResult* result = recognize(barPage(), 2, 1024, false);
  expectBarsRead(*result, false);
  engine_.freeResult(result);
}

}  // namespace
}  // namespace zenko
