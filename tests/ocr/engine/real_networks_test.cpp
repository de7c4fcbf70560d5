// The real converted OCR networks: each loads and reads its weights exactly,
// gives what it was trained to give on rendered English text, and gives the
// same on lavapipe as on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "nn/net.h"
#include "ocr/engine/angle_net.h"
#include "ocr/engine/crnn_net.h"
#include "ocr/engine/line_width_bucket.h"
#include "ocr/engine/ocr_lite.h"
#include "tests/nn/vulkan/single_driver_test.h"
#include "tests/ocr/engine/paddle_models.h"
#include "tests/support/temp_dir.h"
#include "tools/nn_random_weights.h"

namespace zenko {
namespace {

using test::engineCopy;
using test::paddleModel;
using test::readText;
using test::renderLine;

constexpr float kHalf[3] = {127.5f, 127.5f, 127.5f};
constexpr float kInvHalf[3] = {1 / 127.5f, 1 / 127.5f, 1 / 127.5f};
constexpr float kDetMean[3] = {123.675f, 116.28f, 103.53f};
constexpr float kDetNorm[3] = {1 / 58.395f, 1 / 57.12f, 1 / 57.375f};

// Lavapipe with 32-bit storage against the CPU; every output compared here
// is a probability, so the difference is absolute. (The 16-bit storage the
// engine uses rounds every blob: the v3 detector's residual sums then drift by
// up to 0.7% a layer, enough to move a few map pixels across 0.5.)
constexpr float kVulkanTolerance = 1e-3f;

const std::vector<std::string> kLines = {"The quick brown fox", "jumps over the lazy dog", "Pack my box with",
                                         "five dozen liquor jugs"};

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<unsigned char> v3RecognizerWeights() {
  std::vector<unsigned char> bin;
  std::string error;
  EXPECT_TRUE(tools::random_weights(readText(paddleModel("ch_PP-OCRv3_rec.param")), 48, bin, error)) << error;
  return bin;
}

float maxDiff(const nn::Mat& a, const nn::Mat& b) {
  if (a.w != b.w || a.h != b.h || a.c != b.c || a.dims != b.dims) return INFINITY;
  float worst = 0.f;
  for (int q = 0; q < a.c; q++)
    for (size_t i = 0; i < static_cast<size_t>(a.w) * a.h; i++)
      worst = std::max(worst, std::fabs(a.channel(q)[i] - b.channel(q)[i]));
  return worst;
}

cv::Mat toHeight(const cv::Mat& image, int height) {
  cv::Mat out;
  cv::resize(image, out, {std::max(1, image.cols * height / image.rows), height}, 0, 0, cv::INTER_AREA);
  return out;
}

// One network on the CPU and on lavapipe, fed and read by the given blob names.
class CpuAndVulkan {
 public:
  CpuAndVulkan(const std::string& param, const std::vector<unsigned char>& bin, const char* input, const char* output)
      : input_(input), output_(output) {
    vulkan_.opt.use_vulkan_compute = true;
    vulkan_.opt.use_fp16_storage = vulkan_.opt.use_fp16_packed = false;
    vulkan_.set_vulkan_device(0);
    for (nn::Net* net : {&cpu_, &vulkan_}) {
      EXPECT_EQ(net->load_param(paddleModel(param).c_str()), 0) << param;
      EXPECT_EQ(net->load_model(bin.data(), bin.size()), bin.size()) << param;
    }
  }
  // The output for the image (8-bit, 3 channels) on the CPU, then on both;
  // the test fails unless every run gives one.
  nn::Mat cpu(const cv::Mat& image, const float* mean, const float* norm) const {
    return extract(cpu_, image, mean, norm);
  }
  std::pair<nn::Mat, nn::Mat> both(const cv::Mat& image, const float* mean, const float* norm) const {
    return {extract(cpu_, image, mean, norm), extract(vulkan_, image, mean, norm)};
  }

 private:
  nn::Mat extract(const nn::Net& net, const cv::Mat& image, const float* mean, const float* norm) const {
    nn::Mat in =
        nn::Mat::from_pixels(image.data, nn::Mat::PIXEL_RGB, image.cols, image.rows, static_cast<int>(image.step));
    in.substract_mean_normalize(mean, norm);
    nn::Extractor ex = net.create_extractor();
    nn::Mat out;
    EXPECT_EQ(ex.input(input_, in), 0);
    EXPECT_EQ(ex.extract(output_, out), 0);
    return out;
  }

  const char* input_;
  const char* output_;
  nn::Net cpu_, vulkan_;
};

std::vector<unsigned char> weightsOf(const std::string& model) {
  return bytesOf(readText(paddleModel(model + ".bin")));
}

class RealNetworks : public test::SingleDriverTest<test::kLavapipeDriver> {
 protected:
  test::TempDir dir_;
};

TEST_F(RealNetworks, LoadAndReadTheirWeightsExactly) {
  const struct {
    const char* model;
    std::vector<unsigned char> bin;
  } cases[] = {
      {"det-sim-op", weightsOf("det-sim-op")},    {"ch_PP-OCRv3_det", weightsOf("ch_PP-OCRv3_det")},
      {"cls-sim-op", weightsOf("cls-sim-op")},    {"rec-sim-op", weightsOf("rec-sim-op")},
      {"ch_PP-OCRv3_rec", v3RecognizerWeights()},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bin.empty()) << c.model;
    nn::Net net;
    ASSERT_EQ(net.load_param(paddleModel(c.model + std::string(".param")).c_str()), 0)
        << c.model << ": " << net.last_error();
    // Trailing bytes show that the loader stops where the last weight blob ends.
    std::vector<unsigned char> padded = c.bin;
    padded.resize(padded.size() + 64, 0);
    EXPECT_EQ(net.load_model(padded.data(), padded.size()), c.bin.size()) << c.model << ": " << net.last_error();
  }
}

struct Detector {
  const char* model;
  const char* input;
  const char* output;
};

class RealDetectors : public RealNetworks, public testing::WithParamInterface<Detector> {};

INSTANTIATE_TEST_SUITE_P(BothGenerations, RealDetectors,
                         testing::Values(Detector{"det-sim-op", "input0", "out1"},
                                         Detector{"ch_PP-OCRv3_det", "input", "output"}),
                         [](const testing::TestParamInfo<Detector>& info) { return info.index == 0 ? "V2" : "V3"; });

// Through the engine with the real classifier (no recogniser): one upright
// region per line, its middle inside the line's ink.
TEST_P(RealDetectors, FindEachLineOfAPage) {
  const Detector& d = GetParam();
  std::vector<cv::Range> bands;
  const cv::Mat page = test::renderPage(kLines, 480, 56, bands);
  const std::string det = engineCopy(dir_.path(), d.model, "det", {{d.input, "input"}, {d.output, "output"}});
  const std::string cls = engineCopy(dir_.path(), "cls-sim-op", "cls", {{"out", "output"}});
  OcrLite engine;
  testing::internal::CaptureStdout();
  engine.setGpu(-1);
  engine.loadModels(det.c_str(), cls.c_str(), "/nonexistent/rec", "/nonexistent/keys");
  testing::internal::GetCapturedStdout();
  const KestrelMat record(CV_8UC3, page.cols, page.rows, page.data, static_cast<int>(page.step), false);
  std::unique_ptr<OcrRunResult> result(engine.recognizePixels(&record, 0, 1024, 0.5f, 0.3f, 1.6f, true, false));
  ASSERT_EQ(result->regions.size(), kLines.size());
  std::vector<int> middles;
  for (const TextRegion& region : result->regions) {
    int top = INT32_MAX, bottom = 0;
    for (const TextPoint& p : region.box) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    middles.push_back((top + bottom) / 2);
    EXPECT_EQ(region.angleIndex, 0);
  }
  std::sort(middles.begin(), middles.end());
  for (size_t i = 0; i < kLines.size(); i++)
    EXPECT_TRUE(middles[i] >= bands[i].start && middles[i] < bands[i].end) << "line " << i;

  // The map of the first line on lavapipe.
  const CpuAndVulkan net(d.model + std::string(".param"), weightsOf(d.model), d.input, d.output);
  const auto [cpu, vulkan] = net.both(page(cv::Rect(0, 0, 256, 64)), kDetMean, kDetNorm);
  EXPECT_EQ(cpu.w, 256);
  EXPECT_EQ(cpu.h, 64);
  EXPECT_LT(maxDiff(cpu, vulkan), kVulkanTolerance);
}

TEST_F(RealNetworks, ClassifierTellsUprightLinesFromTurnedOnes) {
  AngleNet engine;
  ASSERT_TRUE(engine.loadModel(engineCopy(dir_.path(), "cls-sim-op", "cls", {{"out", "output"}})));
  std::vector<cv::Mat> images;
  for (const std::string& text : kLines) {
    const cv::Mat line = renderLine(text);
    cv::Mat turned;
    cv::rotate(line, turned, cv::ROTATE_180);
    images.push_back(line);
    images.push_back(turned);
  }
  const std::vector<AngleResult> angles = engine.classifyAll(images, true, false).value();
  for (size_t i = 0; i < images.size(); i++)
    EXPECT_EQ(angles[i].index, static_cast<int>(i % 2)) << kLines[i / 2] << (i % 2 ? " turned" : " upright");

  // A turned line at the classifier's size on lavapipe.
  const CpuAndVulkan net("cls-sim-op.param", weightsOf("cls-sim-op"), "input", "out");
  cv::Mat resized;
  cv::resize(images[1], resized, {AngleNet::kDstWidth, AngleNet::kDstHeight});
  const auto [cpu, vulkan] = net.both(resized, kHalf, kInvHalf);
  EXPECT_EQ(cpu.w, 2);
  EXPECT_LT(maxDiff(cpu, vulkan), kVulkanTolerance);
}

TEST_F(RealNetworks, V2RecognizerReadsRenderedLinesAtHeight32) {
  // Each line at its own width straight through nn, and through the
  // engine's recogniser at the network's height (each line padded to its
  // width bucket, the steps on the padding dropped).
  CrnnNet engine(32);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(engine.loadModel(engineCopy(dir_.path(), "rec-sim-op", "rec", {{"out", "output"}}),
                               paddleModel("paddleocr_keys.txt").string()));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(engine.keys().size(), 6625u);
  const CpuAndVulkan net("rec-sim-op.param", weightsOf("rec-sim-op"), "input", "out");
  std::vector<cv::Mat> lines;
  for (const std::string& text : kLines) {
    lines.push_back(toHeight(renderLine(text), 32));
    const nn::Mat scores = net.cpu(lines.back(), kHalf, kInvHalf);
    ASSERT_EQ(scores.w, 6625);
    EXPECT_EQ(decodeScores(scores, scores.h, scores.w, engine.keys()).text, text) << "own width";
  }
  const std::vector<LineResult> read = engine.recognizeAll(lines).value();
  ASSERT_EQ(read.size(), kLines.size());
  for (size_t i = 0; i < kLines.size(); i++) EXPECT_EQ(read[i].text, kLines[i]) << "width bucket";
  const auto [cpu_scores, vulkan_scores] = net.both(toHeight(renderLine(kLines[0]), 32), kHalf, kInvHalf);
  EXPECT_LT(maxDiff(cpu_scores, vulkan_scores), kVulkanTolerance);
}

// The steps a recogniser gives for a line at its own width are those of its
// width bucket whose middles fall inside the line.
TEST_F(RealNetworks, RecognizersGiveTheStepsInsideTheLineOfItsBucket) {
  const struct {
    std::filesystem::path param, bin;
    int height;
    const char* output;
  } recognizers[] = {
      {paddleModel("rec-sim-op.param"), paddleModel("rec-sim-op.bin"), 32, "out"},
      {test::ppocrv4Model("rec.param"), test::ppocrv4Model("rec.bin"), 48, "output"},
  };
  for (const auto& r : recognizers) {
    nn::Net net;
    ASSERT_EQ(net.load_param(r.param.c_str()), 0) << r.param;
    ASSERT_EQ(net.load_model(r.bin.c_str()), 0) << r.bin;
    const auto steps = [&](int width) {
      nn::Mat in(width, r.height, 3), out;
      in.fill(1.0f);
      nn::Extractor ex = net.create_extractor();
      EXPECT_EQ(ex.input("input", in), 0);
      EXPECT_EQ(ex.extract(r.output, out), 0);
      return out.h;
    };
    // Widths on both sides of every step boundary of a 4- and 8-pixel step.
    for (const int width : {9, 10, 11, 12, 13, 14, 15, 19, 20, 21, 100, 101, 102, 103, 104, 105, 299, 300}) {
      const int bucket = lineBucketWidth(width, CrnnNet::kMaxDstWidth);
      EXPECT_EQ(stepsInsideWidth(width, bucket, steps(bucket)), steps(width)) << r.param << " at " << width;
    }
  }
}

TEST_F(RealNetworks, V3RecognizerDescriptionRunsAtHeight48) {
  const CpuAndVulkan net("ch_PP-OCRv3_rec.param", v3RecognizerWeights(), "input", "out");
  const cv::Mat line = toHeight(renderLine("Sphinx of black quartz"), 48);
  for (const int width : {64, 160}) {
    const auto [cpu, vulkan] = net.both(line(cv::Rect(0, 0, width, 48)).clone(), kHalf, kInvHalf);
    EXPECT_EQ(cpu.dims, 2);
    EXPECT_EQ(cpu.w, 6625) << "columns per step";
    EXPECT_EQ(cpu.h, width / 8) << "steps";
    for (int t = 0; t < cpu.h; t++) {
      double sum = 0;
      for (int k = 0; k < cpu.w; k++) sum += cpu.row(t)[k];
      EXPECT_NEAR(sum, 1.0, 1e-3) << "step " << t;
    }
    EXPECT_LT(maxDiff(cpu, vulkan), kVulkanTolerance) << width;
  }
}

}  // namespace
}  // namespace zenko
