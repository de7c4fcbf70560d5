#include "host/ipc/rmt_call_msg_proc.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/host/ipc/test_service.h"

namespace zenko {
namespace {

using nlohmann::json;

// Records what the processor passed and answers with a set reply.
class RecordingCallback : public IRmtCallPipeCallback {
 public:
  bool OnCall(int func, const json& data, json& reply) override {
    lastFunc = func;
    lastData = data;
    reply = nextReply;
    return false;  // the result must not matter
  }
  int lastFunc = -100;
  json lastData;
  json nextReply;
};

std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

json nestedArrayValue(int depth) {
  json value = json::array();
  for (int i = 1; i < depth; ++i) value = json::array({value});
  return value;
}

TEST(RmtCallPipeMsgProcTest, FuncAndDataTable) {
  struct Case {
    std::string request;
    int func;
    json data;
  };
  const Case cases[] = {
      {R"({"func": 3})", 3, nullptr},
      {R"({"func": 2, "data": {"a": [1, "x"]}})", 2, {{"a", {1, "x"}}}},
      {R"({"func": 2.9})", 2, nullptr},
      {R"({"func": -2.9})", -2, nullptr},
      {R"({"func": 1e10})", -1, nullptr},
      {R"({"func": 4294967299})", 3, nullptr},
      {R"({"func": true})", 1, nullptr},
      {R"({"func": false})", 0, nullptr},
      {R"({"func": "2", "data": {}})", -1, json::object()},
      {R"({"func": null, "data": 5})", -1, 5},
      {R"({"func": [1]})", -1, nullptr},
      {R"({"data": "only"})", -1, "only"},
      {R"([1, 2])", -1, nullptr},
      {R"("text")", -1, nullptr},
      {"hello", -1, nullptr},
      {R"({"func": 3} {"func": 4})", -1, nullptr},
      {R"({"func": 3} x)", -1, nullptr},
      {R"(/* note */ {"func": 3})", -1, nullptr},
      {std::string(R"({"func": 3})") + std::string("\0tail", 5), -1, nullptr},
      {R"({"func": 1e400})", -1, nullptr},
      // The object and 63 arrays nest 64 deep, as deep as is taken.
      {R"({"func": 3, "data": )" + nestedArrays(63) + "}", 3, nestedArrayValue(63)},
      {R"({"func": 3, "data": )" + nestedArrays(64) + "}", -1, nullptr},
      {R"({"func": 3, "data": ")" + std::string(100, '[') + "\"}", 3, std::string(100, '[')},
  };
  RecordingCallback callback;
  RmtCallPipeMsgProc processor(&callback);
  for (const Case& c : cases) {
    std::optional<std::string_view> reply = processor.process(c.request);
    ASSERT_TRUE(reply) << c.request;
    EXPECT_EQ(*reply, "null") << c.request;
    EXPECT_EQ(callback.lastFunc, c.func) << c.request;
    EXPECT_EQ(callback.lastData, c.data) << c.request;
  }
}

TEST(RmtCallPipeMsgProcTest, ReplyTextIsIndentedSortedAndAscii) {
  struct Case {
    json reply;
    std::string text;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {{{"content", nullptr}, {"code", 100}}, "{\n    \"code\": 100,\n    \"content\": null\n}"},
      {{{"b", {1, 2}}, {"a", "\xc3\xa9\xf0\x9f\x98\x80"}},
       "{\n    \"a\": \"\\u00e9\\ud83d\\ude00\",\n    \"b\": [\n        1,\n        2\n    ]\n}"},
      // Invalid UTF-8 still makes a reply, with the bad byte replaced.
      {{{"text", "ok\xff"}}, "{\n    \"text\": \"ok\\ufffd\"\n}"},
  };
  RecordingCallback callback;
  RmtCallPipeMsgProc processor(&callback);
  for (const Case& c : cases) {
    callback.nextReply = c.reply;
    EXPECT_EQ(processor.process(R"({"func": 1})"), c.text);
  }
}

TEST(RmtCallPipeMsgProcTest, NoCallbackGivesNoReply) {
  RmtCallPipeMsgProc processor(nullptr);
  EXPECT_FALSE(processor.process(R"({"func": 3})"));
}

TEST(RmtCallPipeMsgProcTest, EachContextKeepsItsOwnReply) {
  RecordingCallback callback;
  RmtCallPipeMsgProc processor(&callback);
  std::unique_ptr<IMsgProcessor> first(processor.createContext());
  std::unique_ptr<IMsgProcessor> second(processor.createContext());
  callback.nextReply = "first";
  const std::string_view firstReply = *first->process("{}");
  callback.nextReply = "second";
  const std::string_view secondReply = *second->process("{}");
  EXPECT_EQ(firstReply, "\"first\"");
  EXPECT_EQ(secondReply, "\"second\"");
  processor.releaseContext(first.release());  // deletes it
  processor.releaseContext(&processor);       // the processor itself stays
  EXPECT_EQ(processor.process("{}"), "\"second\"");
}

// The processor over a real service: the exact bytes the parent receives.
TEST(RmtCallPipeMsgProcTest, ServiceRepliesByteExact) {
  test::FakeEngine engine;
  test::TestService service(&engine);
  RmtCallPipeMsgProc processor(&service);
  struct Case {
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {R"({"func": 3})", "{\n    \"code\": 100,\n    \"content\": null\n}"},
      {R"({"func": 99, "data": {}})", "null"},
      {"not json", "null"},
      {R"({"func": 21, "data": {"text": "\u00e9"}})", "{\n    \"code\": 100,\n    \"content\": \"\\u00e9\"\n}"},
      {R"({"func": 20, "data": {"x": "not a number"}})",
       "{\n    \"code\": -1,\n    \"error\": {\n        \"msg\": \"runProcess C++ exception\"\n    },\n"
       "    \"version\": 5\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(processor.process(c.request), c.reply) << c.request;
  EXPECT_TRUE(service.stopRequested());
}

}  // namespace
}  // namespace zenko
