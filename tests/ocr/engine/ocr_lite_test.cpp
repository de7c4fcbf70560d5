#include "ocr/engine/ocr_lite.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using test::readText;

TEST(OcrLite, LogsOnlyWhereItIsAskedTo) {
  test::TempDir dir;
  IQuoOcr* engine = new OcrLite();
  testing::internal::CaptureStdout();
  engine->logNarrow("silent %d\n", 1);
  engine->setOutputFlags(true, false, true);
  engine->logNarrow("console %d %.2f\n", 2, 0.5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "console 2 0.50\n");

  engine->setOutputFlags(false, false, false);
  const std::string folder = dir.path().string() + "/";
  testing::internal::CaptureStdout();
  engine->openResultText(folder.c_str(), "img");
  engine->logNarrow("narrow %s\n", "text");
  engine->logWide(L"wide %ls\n", L"\u9999\u6e2f\U0001F600");
  engine->openResultText(folder.c_str(), "next");
  engine->logNarrow("after %d\n", 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "resultTxtPath(" + folder + "img-result.txt)\nresultTxtPath(" + folder + "next-result.txt)\n");
  engine->release();  // closes the result text
  EXPECT_EQ(readText(dir / "img-result.txt"), "narrow text\nwide \xe9\xa6\x99\xe6\xb8\xaf\xf0\x9f\x98\x80\n");
  EXPECT_EQ(readText(dir / "next-result.txt"), "after 2\n");
}

TEST(OcrLite, TriesEveryModelAndPutsTheClassifierOnTheCpu) {
  OcrLite engine;
  testing::internal::CaptureStdout();
  engine.setGpu(0);
  EXPECT_FALSE(engine.loadModels("/nonexistent/det", "/nonexistent/cls", "/nonexistent/rec", "/nonexistent/k"));
  engine.setGpu(-1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "dbNet try to use Gpu0\nAngleNet use Cpu\nCrnnNet try to use Gpu0\n"
            "DBNet load param(-1), model(-1)\nAngleNet load param(-1), model(-1)\n"
            "CrnnNet load param(-1), model(-1)\n"
            "dbNet use Cpu\nAngleNet use Cpu\nCrnnNet use Cpu\n");
  EXPECT_EQ(engine.gpu(), -1);
}

TEST(OcrLite, WithoutModelsFindsNoTextAndReturnsThePage) {
  OcrLite engine;
  std::vector<std::uint8_t> pixels(8 * 6 * 3, 200);
  pixels[0] = 1;
  const KestrelMat image(CV_8UC3, 8, 6, pixels.data(), 0, false);
  OcrRunResult* result = engine.recognizePixels(&image, 2, 1024, 0.5f, 0.3f, 1.6f, true, true);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->status, 0);
  EXPECT_TRUE(result->regions.empty());
  EXPECT_EQ(result->text, "");
  ASSERT_TRUE(result->image);
  EXPECT_EQ(result->image->type, CV_8UC3);
  EXPECT_EQ(result->image->width, 8);
  EXPECT_EQ(result->image->height, 6);
  EXPECT_EQ(result->image->step, 24);
  EXPECT_TRUE(result->image->ownsData);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), result->image->data)) << "no outlines, no padding";
  engine.freeResult(result);
  engine.freeResult(nullptr);
}

// Records the engine must refuse without reading a pixel: each points at a
// buffer of one byte, which the sanitizer build would catch any read beyond.
TEST(OcrLite, RefusesPixelRecordsItCannotRead) {
  OcrLite engine;
  std::uint8_t byte = 0;
  const struct {
    const char* what;
    KestrelMat record;
  } cases[] = {
      {"16-bit pixels", KestrelMat(CV_16UC3, 100, 100, &byte, 0, false)},
      {"2 channels", KestrelMat(CV_8UC2, 100, 100, &byte, 0, false)},
      {"float pixels", KestrelMat(CV_32FC1, 100, 100, &byte, 0, false)},
      {"a type code out of range", KestrelMat(0x7fffffff, 100, 100, &byte, 0, false)},
      {"no pixels", KestrelMat(CV_8UC3, 100, 100, nullptr, 0, false)},
      {"no width", KestrelMat(CV_8UC3, 0, 100, &byte, 0, false)},
      {"negative height", KestrelMat(CV_8UC3, 100, -1, &byte, 0, false)},
      {"a step shorter than a row", KestrelMat(CV_8UC3, 100, 100, &byte, 299, false)},
      {"a negative step", KestrelMat(CV_8UC4, 100, 100, &byte, -400, false)},
  };
  for (const auto& c : cases) {
    OcrRunResult* result = engine.recognizePixels(&c.record, 2, 1024, 0.5f, 0.3f, 1.6f, true, true);
    ASSERT_NE(result, nullptr) << c.what;
    EXPECT_EQ(result->status, kOcrNoImage) << c.what;
    EXPECT_TRUE(result->regions.empty()) << c.what;
    EXPECT_FALSE(result->image) << c.what;
    EXPECT_EQ(result->text, "") << c.what;
    engine.freeResult(result);
  }
  OcrRunResult* result = engine.recognizePixels(nullptr, 2, 1024, 0.5f, 0.3f, 1.6f, true, true);
  EXPECT_EQ(result->status, kOcrNoImage);
  engine.freeResult(result);
}

TEST(OcrLite, ReadsFourAndOneChannelRecordsAsThree) {
  OcrLite engine;
  // 4 x 2 pixels of 4 channels, rows 20 bytes apart (4 bytes of gap).
  std::vector<std::uint8_t> rgba(2 * 20, 99);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int c = 0; c < 4; ++c) rgba[y * 20 + x * 4 + c] = static_cast<std::uint8_t>(10 * c + x + 5 * y);
    }
  }
  const std::vector<std::uint8_t> before = rgba;
  const KestrelMat four(CV_8UC4, 4, 2, rgba.data(), 20, false);
  OcrRunResult* result = engine.recognizePixels(&four, 0, 1024, 0.5f, 0.3f, 1.6f, false, false);
  ASSERT_TRUE(result->image);
  EXPECT_EQ(result->image->type, CV_8UC3);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(result->image->data[y * result->image->step + x * 3 + c], rgba[y * 20 + x * 4 + c]);
      }
    }
  }
  EXPECT_EQ(rgba, before) << "the caller's pixels are not changed";
  engine.freeResult(result);

  const std::uint8_t grey[] = {7, 8, 9};
  const KestrelMat one(CV_8UC1, 3, 1, const_cast<std::uint8_t*>(grey), 0, false);
  result = engine.recognizePixels(&one, 0, 1024, 0.5f, 0.3f, 1.6f, false, false);
  EXPECT_EQ(result->status, 0);
  ASSERT_TRUE(result->image);
  EXPECT_EQ(result->image->type, CV_8UC3);
  EXPECT_EQ(std::vector<std::uint8_t>(result->image->data, result->image->data + 9),
            (std::vector<std::uint8_t>{7, 7, 7, 8, 8, 8, 9, 9, 9}));
  engine.freeResult(result);
}

TEST(OcrLite, GpuListTextsStayValidForTheCacheSize) {
  OcrLite engine;
  char* first = nullptr;
  ASSERT_TRUE(engine.gpuListJson(&first));
  const std::string firstText = first;
  const nlohmann::json doc = nlohmann::json::parse(firstText);
  EXPECT_TRUE(doc.contains("count") && doc.contains("default_index") && doc.contains("list"));
  EXPECT_NE(firstText.find("\n  \""), std::string::npos) << "indented by two spaces";

  std::set<char*> seen = {first};
  for (int i = 0; i < 63; ++i) {
    char* text = nullptr;
    ASSERT_TRUE(engine.gpuListJson(&text));
    EXPECT_TRUE(seen.insert(text).second) << "a fresh text each call";
  }
  EXPECT_EQ(std::string(first), firstText) << "the first text is still held after 63 more calls";
  EXPECT_FALSE(engine.gpuListJson(nullptr));
}

}  // namespace
}  // namespace zenko
