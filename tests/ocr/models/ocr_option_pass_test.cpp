/*
 * Tests applyOcrOption, which sets one OcrOptions field from a text value and returns true only
 * for names belonging to the OCR options. Values are parsed leniently: leading space and a plus
 * sign are accepted, trailing characters are ignored, non-numeric text gives zero, and
 * out-of-range integers clamp. Names belonging to other passes return false and set nothing.
 */
#include "ocr/models/ocr_option_pass.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace zenko {
namespace {

TEST(OcrOptionPass, AppliesEachOptionToItsField) {
  OcrOptions options(8, 0);
  EXPECT_TRUE(applyOcrOption("models", "m", options));
  EXPECT_TRUE(applyOcrOption("det", "mydet", options));
  EXPECT_TRUE(applyOcrOption("det", "other", options));  // the later one wins
  EXPECT_TRUE(applyOcrOption("cls", "c", options));
  EXPECT_TRUE(applyOcrOption("rec", "r", options));
  EXPECT_TRUE(applyOcrOption("keys", "k.txt", options));
  // Leading whitespace and a plus sign are accepted, so " +3" gives 3.
  EXPECT_TRUE(applyOcrOption("numThread", " +3", options));
  EXPECT_TRUE(applyOcrOption("GPU", "-1", options));
  EXPECT_TRUE(applyOcrOption("padding", "0", options));
  // Text with no digits gives 0 rather than a rejection.
  EXPECT_TRUE(applyOcrOption("maxSideLen", "abc", options));
  EXPECT_TRUE(applyOcrOption("boxScoreThresh", "0.7", options));
  // Only the numeric prefix is read, so "0.25x" gives 0.25.
  EXPECT_TRUE(applyOcrOption("boxThresh", "0.25x", options));
  EXPECT_TRUE(applyOcrOption("unClipRatio", "2", options));
  // Any nonzero number turns a flag on, while non-numeric text such as "no" turns it off.
  EXPECT_TRUE(applyOcrOption("doAngle", "2", options));
  EXPECT_TRUE(applyOcrOption("mostAngle", "no", options));
  EXPECT_TRUE(applyOcrOption("ensureAscii", "0", options));
  EXPECT_TRUE(applyOcrOption("ensureLogger", "1", options));

  EXPECT_EQ(options.models, "m");
  EXPECT_EQ(options.det, "other");
  EXPECT_EQ(options.cls, "c");
  EXPECT_EQ(options.rec, "r");
  EXPECT_EQ(options.keys, "k.txt");
  EXPECT_EQ(options.numThread, 3);
  EXPECT_EQ(options.GPU, -1);
  EXPECT_EQ(options.padding, 0);
  EXPECT_EQ(options.maxSideLen, 0);
  EXPECT_FLOAT_EQ(options.boxScoreThresh, 0.7f);
  EXPECT_FLOAT_EQ(options.boxThresh, 0.25f);
  EXPECT_FLOAT_EQ(options.unClipRatio, 2.0f);
  EXPECT_TRUE(options.doAngle);
  EXPECT_FALSE(options.mostAngle);
  EXPECT_FALSE(options.ensureAscii);
  EXPECT_TRUE(options.ensureLogger);
}

TEST(OcrOptionPass, OptionsOfOtherPassesSetNothing) {
  OcrOptions options(8, 0);
  for (const char* name : {"imagePath", "loopCount", "modelid", "modelfile", "parentserv", "clientserv", "torch",
                           "pytorch", "help", "version"}) {
    EXPECT_FALSE(applyOcrOption(name, "7", options)) << name;
  }
  EXPECT_EQ(options.numThread, 7) << "8 processors give 7 threads, untouched";
  // Besides numThread, maxSideLen keeps its default, showing that a rejected "7" was not applied
  // anywhere.
  EXPECT_EQ(options.maxSideLen, 1024);
}

TEST(OcrOptionPass, IntegersClampToTheIntRange) {
  OcrOptions options(8, 0);
  // Twenty digits exceed int, so the value clamps to INT_MAX, and the negative one clamps to
  // INT_MIN.
  applyOcrOption("maxSideLen", "99999999999999999999", options);
  EXPECT_EQ(options.maxSideLen, INT_MAX);
  applyOcrOption("padding", "-99999999999999999999", options);
  EXPECT_EQ(options.padding, INT_MIN);
}

}  // namespace
}  // namespace zenko
