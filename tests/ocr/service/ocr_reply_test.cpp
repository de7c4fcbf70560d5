#include "ocr/service/ocr_reply.h"

#include <gtest/gtest.h>

#include "ocr/models/ocr_options.h"

namespace zenko {
namespace {

using nlohmann::json;

std::string printed(const json& reply, bool ensureAscii) {
  OcrOptions& options = OcrOptions::instance();
  const bool old = options.ensureAscii;
  options.ensureAscii = ensureAscii;
  testing::internal::CaptureStdout();
  printOcrReply(reply);
  options.ensureAscii = old;
  return testing::internal::GetCapturedStdout();
}

TEST(PrintOcrReply, OneCompactLineEscapedWhenAsked) {
  const json reply = {{"code", kReplySuccess}, {"data", {{{"text", "微信 ok"}}}}};
  EXPECT_EQ(printed(reply, true), "{\"code\":100,\"data\":[{\"text\":\"\\u5fae\\u4fe1 ok\"}]}\n");
  EXPECT_EQ(printed(reply, false), "{\"code\":100,\"data\":[{\"text\":\"微信 ok\"}]}\n");
}

TEST(PrintOcrReply, AReplyThatCannotBeSerialisedPrintsCode300) {
  const json reply = {{"code", kReplySuccess}, {"data", "bad \xff text"}};
  EXPECT_EQ(printed(reply, true), "{\"code\":300,\"data\":\"JSON dump failed. Coding error.\"}\n");
  EXPECT_EQ(reply["data"], "bad \xff text") << "the reply itself is not changed";
}

TEST(WriteOcrRegions, ScoreIsTheMeanInDoublePrecision) {
  OcrRunResult result;
  TextRegion line;
  line.text = "x";
  line.charScores = {0.1f, 0.2f, 0.3f};
  result.regions = {line};
  json content;
  ASSERT_EQ(writeOcrRegions(result, content), 1u);
  const double expected = (static_cast<double>(0.1f) + 0.2f + 0.3f) / 3;
  EXPECT_EQ(content["data"][0]["score"].get<double>(), expected);
}

}  // namespace
}  // namespace zenko
