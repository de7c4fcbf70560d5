#include "ocr/service/ocr_serv.h"

#include <gtest/gtest.h>

#include "ocr/engine/ocr_lite.h"

namespace zenko {
namespace {

using nlohmann::json;

json call(OCRServ& service, int func, const json& data) {
  json reply;
  EXPECT_TRUE(service.OnCall(func, data, reply));
  return reply;
}

TEST(OCRServ, AnswersRegisterWithoutAWarmUpAndKeepsTheClient) {
  OcrLite engine;
  OCRServ service(&engine);
  const json expected = {{"code", -1}, {"content", nullptr}, {"version", 5}};
  EXPECT_EQ(call(service, 1, {{"pid", 1234.9}}), expected);
  EXPECT_EQ(call(service, 1, {{"pid", 7}}), expected) << "nothing was cached";
  EXPECT_EQ(service.clientPids(), (std::vector<std::uint32_t>{1234, 7}));

  const json bad = call(service, 1, {{"pid", "x"}});
  EXPECT_EQ(bad["code"], -1);
  EXPECT_EQ(bad["error"]["msg"], "runProcess C++ exception");
  EXPECT_EQ(service.clientPids().size(), 2u);
}

TEST(OCRServ, AnswersEachFunctionItKnows) {
  OcrLite engine;
  OCRServ service(&engine);
  const json failed = {{"code", -1}, {"content", nullptr}};
  EXPECT_EQ(call(service, 2, {{"shareid", "x"}}), failed);
  EXPECT_EQ(call(service, 7, nullptr), failed);
  EXPECT_TRUE(call(service, 9, nullptr).is_null());
  EXPECT_FALSE(service.stopRequested());
  EXPECT_EQ(call(service, 3, nullptr), (json{{"code", 100}, {"content", nullptr}}));
  EXPECT_TRUE(service.stopRequested());
}

}  // namespace
}  // namespace zenko
