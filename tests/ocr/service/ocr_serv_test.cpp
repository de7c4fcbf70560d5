#include "ocr/service/ocr_serv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "tests/host/ipc/block_fixture.h"
#include "tests/ocr/service/fake_ocr.h"
#include "tools/share_memory_write.h"
#include "tests/support/steady_reply.h"

namespace zenko {
namespace {

using nlohmann::json;
using test::FakeOcr;
using test::textLine;
using Outcome = FakeOcr::Outcome;

constexpr auto kGenerous = std::chrono::seconds(20);

json call(OCRServ& service, int func, const json& data) {
  json reply;
  EXPECT_TRUE(service.OnCall(func, data, reply));
  return reply;
}

// A call on its own thread: a lock left held by an earlier call on this
// thread would block it (the lock may be re-entered by its holder).
json callElsewhere(OCRServ& service, int func, const json& data) {
  auto answer = std::async(std::launch::async, [&] { return call(service, func, data); });
  if (answer.wait_for(kGenerous) != std::future_status::ready) {
    // Standard output is captured and would be lost; the blocked thread
    // cannot be joined, so the test ends here.
    std::fprintf(stderr, "the call did not come back: the service lock is still held\n");
    std::abort();
  }
  return answer.get();
}

using test::kErrorReply;
const json kNoImage = {{"code", kReplyFailure}, {"content", nullptr}};
const std::string kNoTextInService = "No text found in image. Path: \"\"";

class OcrServTest : public test::BlockFixture {
 protected:
  OcrServTest() { testing::internal::CaptureStdout(); }
  ~OcrServTest() override {
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine_.outstandingResults(), 0) << "every result goes back to the engine";
  }

  FakeOcr engine_;
  OCRServ service_{&engine_};
};

TEST_F(OcrServTest, RegisterRunsTheWarmUpOnceAndReplaysIt) {
  engine_.answerLines({textLine("hello"), textLine("香港中文大学", {0.25f, 0.75f})});
  std::vector<std::string> seen;
  engine_.onPixels = [&seen](const KestrelMat& image) {
    ASSERT_NE(image.data, nullptr);
    seen.push_back(std::to_string(image.type) + " " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                   " " + std::to_string(image.step));
    EXPECT_GT(image.data[0], 200) << "the picture's corner is white";
  };

  const json first = call(service_, 1, {{"pid", 1234.9}});
  EXPECT_EQ(first["version"], 5);
  EXPECT_EQ(first["code"], kReplySuccess);
  EXPECT_EQ(first["content"]["code"], kReplySuccess);
  EXPECT_EQ(first["content"]["data"].size(), 2u);
  EXPECT_EQ(first["content"]["data"][1]["text"], "香港中文大学");
  EXPECT_TRUE(first["content"]["detect_time"].is_number_integer());
  EXPECT_EQ(seen, (std::vector<std::string>{"16 640x640 1920", "16 640x640 1920"})) << "two runs";

  EXPECT_EQ(call(service_, 1, {{"pid", 7}}), first) << "replayed, detect_time included";
  EXPECT_EQ(engine_.pixelCalls(), 2) << "no second warm-up";
  EXPECT_EQ(service_.clientPids(), (std::vector<std::uint32_t>{1234, 7}));

  EXPECT_EQ(call(service_, 1, {{"pid", "x"}}), kErrorReply) << "nothing else written";
  EXPECT_EQ(call(service_, 1, json::array()), kErrorReply);
  EXPECT_EQ(service_.clientPids().size(), 2u);
}

TEST_F(OcrServTest, WarmUpCodeComesFromTheSecondRunAndTheWords) {
  struct Case {
    const char* name;
    std::vector<FakeOcr::Script> scripts;
    int code;
    json contentCode;  // null: no content
  };
  const std::vector<Case> cases = {
      {"a word in the second run",
       {{Outcome::Result, {textLine("x")}}, {Outcome::Result, {textLine("在深圳市")}}},
       kReplySuccess,
       kReplySuccess},
      {"a word only in the first run",
       {{Outcome::Result, {textLine("微信")}}, {Outcome::Result, {textLine("hello")}}},
       kReplyFailure,
       kReplySuccess},
      {"a word split over two lines",
       {{Outcome::Result, {textLine("香"), textLine("港")}}},
       kReplyFailure,
       kReplySuccess},
      {"no text", {{Outcome::Result, {}}}, kReplyFailure, kReplyNoText},
      {"only empty texts", {{Outcome::Result, {textLine("")}}}, kReplyFailure, kReplyNoText},
      {"no result", {{Outcome::Null, {}}}, kReplyFailure, nullptr},
  };
  for (const Case& c : cases) {
    FakeOcr engine;
    engine.script(c.scripts);
    OCRServ service(&engine);
    const json reply = call(service, 1, {{"pid", 1}});
    EXPECT_EQ(reply["code"], c.code) << c.name;
    EXPECT_EQ(reply["content"].is_null() ? json() : reply["content"]["code"], c.contentCode) << c.name;
    if (c.contentCode == kReplyNoText) {
      EXPECT_EQ(reply["content"]["data"], kNoTextInService) << c.name;
      EXPECT_TRUE(reply["content"].contains("detect_time")) << c.name;
    }
    EXPECT_EQ(engine.outstandingResults(), 0) << c.name;
  }
}

TEST_F(OcrServTest, WarmUpWithoutContentRunsAgainAndAFailingOneFreesTheLock) {
  engine_.script(
      {{Outcome::Null, {}}, {Outcome::Null, {}}, {Outcome::Throw, {}}, {Outcome::Result, {textLine("专业")}}});
  EXPECT_EQ(call(service_, 1, {{"pid", 1}}), (json{{"code", kReplyFailure}, {"content", nullptr}, {"version", 5}}));
  const json thrown = callElsewhere(service_, 1, {{"pid", 2}});
  EXPECT_EQ(thrown["error"], kErrorReply["error"]);
  const json passed = callElsewhere(service_, 1, {{"pid", 3}});
  EXPECT_EQ(passed["code"], kReplySuccess);
  EXPECT_EQ(engine_.pixelCalls(), 2 + 1 + 2);
}

TEST_F(OcrServTest, TwoFirstRegistersAtOnceRunOneWarmUp) {
  engine_.answerLines({textLine("性别")});
  engine_.onPixels = [](const KestrelMat&) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
  auto one = std::async(std::launch::async, [&] { return call(service_, 1, {{"pid", 1}}); });
  auto two = std::async(std::launch::async, [&] { return call(service_, 1, {{"pid", 2}}); });
  EXPECT_EQ(one.get(), two.get());
  EXPECT_EQ(engine_.pixelCalls(), 2);
}

class SharedImageTest : public OcrServTest {
 protected:
  // A 4 x 3 image of three channels in rows of 16 bytes.
  json writeImage(const std::string& id) {
    made_.push_back(id);
    for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_TRUE(ShareMemoryDll::ShareMemoryWrite(id).write(pixels_.data(), pixels_.size()));
    return {{"cvtype", 16}, {"width", 4}, {"height", 3}, {"step", 16}, {"shareid", id}};
  }
  ~SharedImageTest() override {
    for (const std::string& id : made_) ShareMemoryDll::ShareMemoryWrite(id).remove();
  }

  std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(48);
  std::vector<std::string> made_;
};

TEST_F(SharedImageTest, AnswersTheLinesWithBoxesScoresAndTexts) {
  const json request = writeImage(test::uniqueShareId("ocr"));
  engine_.answerLines({textLine("AB", {0.5f, 1.0f}, {TextPoint{1, 2}, {30, 3}, {29, 12}, {0, 11}}),
                       textLine("", {0.9f}), textLine("C", {0.25f})});
  engine_.onPixels = [this](const KestrelMat& image) {
    EXPECT_EQ(image.type, 16);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.step, 16);
    ASSERT_NE(image.data, nullptr);
    EXPECT_EQ(std::memcmp(image.data, pixels_.data(), pixels_.size()), 0);
  };
  json reply = call(service_, 2, request);
  ASSERT_TRUE(reply["content"]["detect_time"].is_number_integer()) << reply;
  reply["content"].erase("detect_time");
  const json expected = {{"code", kReplySuccess},
                         {"content",
                          {{"code", kReplySuccess},
                           {"data",
                            {{{"box", {{1, 2}, {30, 3}, {29, 12}, {0, 11}}}, {"score", 0.75}, {"text", "AB"}},
                             {{"box", {{1, 2}, {30, 2}, {30, 12}, {1, 12}}}, {"score", 0.25}, {"text", "C"}}}}}}};
  EXPECT_EQ(reply, expected);
  EXPECT_NE(engine_.log.find("AB\n\nC\n"), std::string::npos) << "the whole text is logged";
}

TEST_F(SharedImageTest, ImageWithoutTextAnswers101WithTheTime) {
  const json request = writeImage(test::uniqueShareId("ocr"));
  engine_.answerLines({});
  const json reply = call(service_, 2, request);
  EXPECT_EQ(reply["code"], kReplyNoText);
  EXPECT_EQ(reply["content"]["code"], kReplyNoText);
  EXPECT_EQ(reply["content"]["data"], kNoTextInService);
  EXPECT_TRUE(reply["content"]["detect_time"].is_number_integer());
}

TEST_F(SharedImageTest, UnreadableImagesNeverReachTheEngine) {
  const std::string id = test::uniqueShareId("ocr");
  const json valid = writeImage(id);
  const std::string wide = test::uniqueShareId("ocr");
  makeBlock(wide, 32 + 48, 40, 48);
  struct Case {
    const char* name;
    json request;
    json reply;
  };
  json longer = valid;
  longer["height"] = 4;
  json narrow = valid;
  narrow["step"] = 8;
  json oddType = valid;
  oddType["cvtype"] = 4096;
  json headerForty = valid;
  headerForty["shareid"] = wide;
  json missing = valid;
  missing["shareid"] = "no-such-block";
  json numberId = valid;
  numberId["shareid"] = 5;
  json noWidth = valid;
  noWidth.erase("width");
  const Case cases[] = {
      {"taller than the payload", longer, kNoImage},
      {"step shorter than a row", narrow, kNoImage},
      {"unknown type", oddType, kNoImage},
      {"header size 40", headerForty, kNoImage},
      {"no such block", missing, kNoImage},
      {"shareid a number", numberId, kErrorReply},
      {"no width", noWidth, kErrorReply},
      {"not an object", json::array({1, 2}), kErrorReply},
  };
  for (const Case& c : cases) EXPECT_EQ(call(service_, 2, c.request), c.reply) << c.name;
  EXPECT_EQ(engine_.pixelCalls(), 0);
}

TEST_F(SharedImageTest, AnEngineThatThrowsDoesNotBlockTheNextRequest) {
  const json request = writeImage(test::uniqueShareId("ocr"));
  engine_.script({{Outcome::Throw, {}}, {Outcome::Result, {textLine("ok")}}});
  EXPECT_EQ(call(service_, 2, request), kErrorReply);
  EXPECT_EQ(callElsewhere(service_, 2, request)["code"], kReplySuccess);
}

TEST_F(SharedImageTest, AFailedRunAnswersTheFailureCodeNotNoText) {
  const json request = writeImage(test::uniqueShareId("ocr"));
  engine_.script({{Outcome::Failed, {}}, {Outcome::Result, {textLine("ok")}}});
  EXPECT_EQ(call(service_, 2, request), kNoImage);
  EXPECT_EQ(call(service_, 2, request)["code"], kReplySuccess);
}

TEST_F(OcrServTest, GpuListStopAndUnknownFunctions) {
  EXPECT_EQ(call(service_, 7, nullptr), kNoImage) << "no GPU list";
  engine_.gpuList = R"({"gpus": [{"name": "llvmpipe"}]})";
  EXPECT_EQ(call(service_, 7, nullptr),
            (json{{"code", kReplySuccess}, {"content", {{"gpus", {{{"name", "llvmpipe"}}}}}}}));
  engine_.gpuList = "{not json";
  EXPECT_EQ(callElsewhere(service_, 7, nullptr), kErrorReply) << "and the lock is free again";

  EXPECT_TRUE(call(service_, 9, {{"pid", 1}}).is_null());
  EXPECT_FALSE(service_.stopRequested());
  EXPECT_EQ(call(service_, 3, nullptr), (json{{"code", kReplySuccess}, {"content", nullptr}}));
  EXPECT_TRUE(service_.stopRequested());
}

}  // namespace
}  // namespace zenko
