#include "ocr/engine/ocr_lite.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "resultTxtPath(" + folder + "img-result.txt)\n");
  engine->release();  // closes the result text
  EXPECT_EQ(readText(dir / "img-result.txt"), "narrow text\nwide \xe9\xa6\x99\xe6\xb8\xaf\xf0\x9f\x98\x80\n");
}

TEST(OcrLite, OperationsNotBuiltAnswerTheirFailureValues) {
  OcrLite engine;
  EXPECT_FALSE(engine.loadModels("det", "cls", "rec", "keys.txt"));
  KestrelMat image;
  EXPECT_EQ(engine.recognizePixels(&image, 2, 1024, 0.5f, 0.3f, 1.6f, true, true), nullptr);
  EXPECT_EQ(engine.recognizeSource("", "a.png", 2, 1024, 0.5f, 0.3f, 1.6f, true, true), nullptr);
  char* text = nullptr;
  EXPECT_FALSE(engine.gpuListJson(&text));
  engine.freeResult(nullptr);
}

}  // namespace
}  // namespace zenko
