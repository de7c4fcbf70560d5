/*
 * Checks the OcrOptions defaults, the thread count derived from the processor count, and the
 * process-wide instance that destroyInstance resets.
 */
#include "ocr/models/ocr_options.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zenko {
namespace {

// Copies the float's bytes, so the checks below pin exact bit patterns instead of comparing within
// a tolerance.
std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(OcrOptions, Defaults) {
  const OcrOptions options(8, 0);
  EXPECT_TRUE(options.ensureAscii);
  EXPECT_FALSE(options.ensureLogger);
  EXPECT_EQ(options.models, "models");
  EXPECT_EQ(options.det, "det");
  EXPECT_EQ(options.cls, "cls");
  EXPECT_EQ(options.rec, "rec");
  EXPECT_EQ(options.keys, "keys.txt");
  EXPECT_EQ(options.numThread, 7);
  EXPECT_EQ(options.GPU, 0);
  EXPECT_EQ(options.padding, 2);
  EXPECT_EQ(options.maxSideLen, 1024);
  EXPECT_EQ(options.boxScoreThresh, 0.5f);
  EXPECT_EQ(bitsOf(options.boxThresh), 0x3e99999au);
  EXPECT_EQ(bitsOf(options.unClipRatio), 0x3fcccccdu);
  EXPECT_TRUE(options.doAngle);
  EXPECT_TRUE(options.mostAngle);
}

TEST(OcrOptions, ThreadCountFromLogicalProcessors) {
  const struct {
    int processors;
    std::int32_t threads;
  } cases[] = {{1, 4}, {2, 4}, {4, 4}, {5, 4}, {6, 5}, {8, 7}, {64, 63}};
  for (const auto& c : cases) {
    EXPECT_EQ(defaultThreadCount(c.processors), c.threads) << c.processors;
    EXPECT_EQ(OcrOptions(c.processors, -1).numThread, c.threads) << c.processors;
  }
}

TEST(OcrOptions, OneRecordUntilTheEntryDeletesIt) {
  OcrOptions& first = OcrOptions::instance();
  // The instance is built from this machine's processor count, so only the floor of 4 can be
  // checked.
  EXPECT_GE(first.numThread, 4);
  first.det = "changed";
  EXPECT_EQ(&OcrOptions::instance(), &first);
  EXPECT_EQ(OcrOptions::instance().det, "changed");
  // After destroyInstance, the next instance() call builds a new record from the defaults. The
  // second call clears that record so later tests start fresh.
  OcrOptions::destroyInstance();
  EXPECT_EQ(OcrOptions::instance().det, "det") << "a new record starts from the defaults";
  OcrOptions::destroyInstance();
}

}  // namespace
}  // namespace zenko
