#include "engine/quorix_serv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/util/text_encoding.h"
#include "tests/support/steady_reply.h"

namespace zenko {
namespace {

using nlohmann::json;
using test::steadyReply;

using test::kErrorReply;
constexpr float kScore = 0.5f;
constexpr float kComparison = 0.75f;

json call(QuorixServ& service, int func, const json& data) {
  json reply;
  EXPECT_TRUE(service.OnCall(func, data, reply));
  return reply;
}

// An engine that logs its calls and succeeds, except a comparison without a
// reference image. `busy` runs inside every call.
class FakeEngine final : public IQuoQuorix {
 public:
  void release() override {}
  void setThreads(int) override {}
  void setGpu(int) override {}
  bool init(int, const char16_t*, const char16_t*) override { return true; }
  int modelType() override { return kMetricsOnly; }
  const char16_t* modelPath() override { return u""; }
  const char16_t* rootPath() override { return u"/cfg/root"; }
  int runImageModel(const char16_t* in, const char16_t* out) override {
    return record("runImageModel " + text(in) + " " + text(out));
  }
  int runStyleModel(const char16_t* in, int styleId, const char16_t* out) override {
    return record("runStyleModel " + text(in) + " " + std::to_string(styleId) + " " + text(out));
  }
  int runRealCugan(const char16_t* in, int scale, bool denoise, const char16_t* out) override {
    return record("runRealCugan " + text(in) + " " + std::to_string(scale) + " " + std::to_string(denoise) + " " +
                  text(out));
  }
  int runRealEsrgan(const char16_t* in, int scale, const char16_t* model, const char16_t* out) override {
    return record("runRealEsrgan " + text(in) + " " + std::to_string(scale) + " " + text(model) + " " + text(out));
  }
  int scoreImage(int code, const char16_t* path, float* result) override {
    *result = kScore;
    return record("scoreImage " + std::to_string(code) + " " + text(path));
  }
  int compareImages(int code, const char16_t* path, const char16_t* ref, float* result) override {
    const int answer = record("compareImages " + std::to_string(code) + " " + text(path) + " " + text(ref));
    if (*ref == u'\0') return kReplyFailure;
    *result = kComparison;
    return answer;
  }

  std::vector<std::string> calls() {
    std::lock_guard hold(lock_);
    return calls_;
  }

  std::function<void()> busy;

 private:
  static std::string text(const char16_t* wide) { return wideToUtf8(wide); }
  int record(const std::string& call) {
    if (busy) busy();
    std::lock_guard hold(lock_);
    calls_.push_back(call);
    return kReplySuccess;
  }

  std::mutex lock_;
  std::vector<std::string> calls_;
};

class QuorixServTest : public ::testing::Test {
 protected:
  FakeEngine engine_;
  QuorixServ service_{&engine_, EngineComponents{}};
};

TEST_F(QuorixServTest, RegisterAnswersTheNoteOnceAndThenFromTheCache) {
  const json first = call(service_, 8, {{"pid", 1}});
  EXPECT_EQ(first["code"], kReplySuccess);
  EXPECT_EQ(first["version"], 5);
  EXPECT_EQ(first["content"]["note"], QuorixServ::kRegisterNote);
  ASSERT_TRUE(first["content"]["infer_time"].is_number_float());
  EXPECT_GE(first["content"]["infer_time"].get<double>(), 0.0);
  // 11 and 13 share the cache with 8: the same content, time included.
  EXPECT_EQ(call(service_, 11, {{"pid", 2}}), first);
  EXPECT_EQ(call(service_, 13, {{"pid", 2}}), first);
  EXPECT_EQ(service_.clientPids(), (std::vector<std::uint32_t>{1, 2, 2}));
}

TEST_F(QuorixServTest, UncachedRegisterAnswersAFreshTimeOnly) {
  for (int func : {15, 16}) {
    const json reply = call(service_, func, {{"pid", func}});
    EXPECT_EQ(reply["code"], kReplySuccess) << func;
    EXPECT_EQ(reply["version"], 5) << func;
    EXPECT_EQ(reply["content"].size(), 1u) << func;
    EXPECT_TRUE(reply["content"]["infer_time"].is_number()) << func;
  }
  // The cache is untouched: function 8 still makes the note.
  EXPECT_EQ(call(service_, 8, {{"pid", 1}})["content"]["note"], QuorixServ::kRegisterNote);
  EXPECT_EQ(service_.clientPids(), (std::vector<std::uint32_t>{15, 16, 1}));
}

TEST_F(QuorixServTest, RegisterWithoutAPidIsAnErrorAndRegistersNothing) {
  for (int func : {8, 15}) EXPECT_EQ(call(service_, func, {{"id", 1}}), kErrorReply) << func;
  EXPECT_TRUE(service_.clientPids().empty());
}

TEST_F(QuorixServTest, JobsReadTheirKeysCallTheEngineAndAnswer) {
  const json io = {{"imgfile", "in.png"}, {"rstfile", "out.png"}};
  const auto with = [](json data, const json& more) {
    data.update(more);
    return data;
  };
  const json done = {{"code", kReplySuccess}, {"infer_time", "<time>"}, {"memory", "<memory>"}};
  const json failed = {{"code", kReplyFailure}, {"infer_time", "<time>"}, {"memory", "<memory>"}};
  const json notScored = {{"result", 0}, {"code", kReplyFailure}, {"infer_time", "<time>"}, {"memory", "<memory>"}};
  // Every narrow call would cut such a path at its NUL and name another file.
  const std::string cut("in.png\0.exe", 11);
  const struct {
    const char* name;
    int func;
    json data;
    std::string engineCall;  // empty: the engine is not called
    json reply;
  } cases[] = {
      {"image model", 9, io, "runImageModel in.png out.png", done},
      {"style model", 10, with(io, {{"uniqueid", 7}}), "runStyleModel in.png 7 out.png", done},
      {"Real-CUGAN", 12, with(io, {{"upscale", 2}, {"denoise", true}}), "runRealCugan in.png 2 1 out.png", done},
      {"Real-CUGAN, denoise a number", 12, with(io, {{"upscale", 2}, {"denoise", 1}}), "", kErrorReply},
      {"Real-ESRGAN", 14, with(io, {{"upscale", 4}, {"model", "realesr-animevideov3"}}),
       "runRealEsrgan in.png 4 realesr-animevideov3 out.png", done},
      {"Real-ESRGAN, no model", 14, with(io, {{"upscale", 4}}), "", kErrorReply},
      {"Real-ESRGAN, upscale beyond 32 bits", 14, with(io, {{"upscale", 1e30}, {"model", "m"}}), "", kErrorReply},
      {"image path not a string", 9, {{"imgfile", 5}, {"rstfile", "out.png"}}, "", kErrorReply},
      {"image path with a NUL", 9, {{"imgfile", cut}, {"rstfile", "out.png"}}, "", failed},
      {"result path with a NUL", 10, {{"imgfile", "in.png"}, {"rstfile", cut}, {"uniqueid", 7}}, "", failed},
      {"upscaler path with a NUL",
       12,
       {{"imgfile", cut}, {"rstfile", "out.png"}, {"upscale", 2}, {"denoise", true}},
       "",
       failed},
      {"score path with a NUL", 17, {{"quoalg", 17}, {"imgfile", cut}}, "", notScored},
      {"reference path with a NUL", 18, {{"quoalg", 33}, {"imgfile", "a.png"}, {"refimgfile", cut}}, "", notScored},
      {"data not an object", 9, json::array({1, 2}), "", kErrorReply},
      {"score",
       17,
       {{"quoalg", 17}, {"imgfile", "Bild \xC3\xBC.png"}},
       "scoreImage 17 Bild \xC3\xBC.png",
       {{"result", kScore}, {"code", kReplySuccess}, {"infer_time", "<time>"}, {"memory", "<memory>"}}},
      {"comparison",
       18,
       {{"quoalg", 33}, {"imgfile", "a.png"}, {"refimgfile", "b.png"}},
       "compareImages 33 a.png b.png",
       {{"result", kComparison}, {"code", kReplySuccess}, {"infer_time", "<time>"}, {"memory", "<memory>"}}},
      {"comparison without a reference",
       17,
       {{"quoalg", 33}, {"imgfile", "a.png"}},
       "compareImages 33 a.png ",
       {{"result", 0}, {"code", kReplyFailure}, {"infer_time", "<time>"}, {"memory", "<memory>"}}},
      {"code outside the table",
       17,
       {{"quoalg", 19}, {"imgfile", "a.png"}},
       "",
       {{"code", kReplyFailure}, {"infer_time", "<time>"}, {"memory", "<memory>"}}},
      {"code as text", 17, {{"quoalg", "17"}, {"imgfile", "a.png"}}, "", kErrorReply},
      {"chat-OCR without its bridge",
       19,
       {{"imgfile", "a.png"}},
       "",
       {{"result", false}, {"code", kReplyFailure}, {"infer_time", "<time>"}}},
      {"chat-OCR, image path a number", 19, {{"imgfile", 1}}, "", kErrorReply},
      {"CAJ without its library",
       20,
       {{"cajpath", "a.caj"}, {"pdfpath", "a.pdf"}},
       "",
       {{"result", false}, {"code", kReplyFailure}, {"infer_time", "<time>"}}},
      {"CAJ path a number", 20, {{"cajpath", 1}, {"pdfpath", "a.pdf"}}, "", kErrorReply},
      {"function 5", 5, io, "", nullptr},
      {"function 21", 21, io, "", nullptr},
  };
  for (const auto& c : cases) {
    FakeEngine engine;
    QuorixServ service(&engine, EngineComponents{});
    testing::internal::CaptureStdout();
    const json reply = call(service, c.func, c.data);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(steadyReply(reply), c.reply) << c.name << ": " << reply;
    const std::vector<std::string> expectedCalls =
        c.engineCall.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.engineCall};
    EXPECT_EQ(engine.calls(), expectedCalls) << c.name;
  }
}

TEST_F(QuorixServTest, ChatOcrAndCajWorkInTheEngineRootFolder) {
  std::vector<std::string> seen;
  EngineComponents components;
  components.recognizeWithBridge = [&](const std::string& rootDir, const std::string& image, json& reply) {
    seen.push_back("ocr " + rootDir + " " + image);
    reply["result"] = true;
    reply["json"] = {{"text", "x"}};
    return true;
  };
  components.convertCajToPdf = [&](const std::string&, const std::string& readerFolder, const std::string& caj,
                                   const std::string& pdf) {
    seen.push_back("caj " + readerFolder + " " + caj + " " + pdf);
    return true;
  };
  QuorixServ service(&engine_, std::move(components));
  EXPECT_EQ(steadyReply(call(service, 19, {{"imgfile", "a.png"}})),
            (json{{"result", true}, {"json", {{"text", "x"}}}, {"code", kReplySuccess}, {"infer_time", "<time>"}}));
  EXPECT_EQ(steadyReply(call(service, 20, {{"cajpath", "a.caj"}, {"pdfpath", "a.pdf"}})),
            (json{{"result", true}, {"code", kReplySuccess}, {"infer_time", "<time>"}}));
  // A path with a NUL reaches neither.
  const std::string cut("a.png\0.exe", 10);
  EXPECT_EQ(steadyReply(call(service, 19, {{"imgfile", cut}})),
            (json{{"result", false}, {"code", kReplyFailure}, {"infer_time", "<time>"}}));
  for (const json& data :
       {json{{"cajpath", cut}, {"pdfpath", "a.pdf"}}, json{{"cajpath", "a.caj"}, {"pdfpath", cut}}}) {
    EXPECT_EQ(steadyReply(call(service, 20, data)),
              (json{{"result", false}, {"code", kReplyFailure}, {"infer_time", "<time>"}}));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ocr /cfg/root a.png", "caj /cfg/root a.caj a.pdf"}));
  EXPECT_TRUE(engine_.calls().empty());
}

TEST_F(QuorixServTest, JobsNeverOverlapAndStopIsAnsweredMeanwhile) {
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::mutex m;
  std::condition_variable changed;
  bool stopAnswered = false;
  bool firstJob = true;
  bool stopSeenWhileBusy = false;
  const auto busy = [&] {
    const int now = ++inside;
    int most = mostInside.load();
    while (most < now && !mostInside.compare_exchange_weak(most, now)) {
    }
    {
      std::unique_lock hold(m);
      if (firstJob) {
        // The first job keeps the service busy until stop has been answered
        // (or long enough to show that stop waited for it).
        firstJob = false;
        changed.notify_all();
        stopSeenWhileBusy = changed.wait_for(hold, std::chrono::seconds(10), [&] { return stopAnswered; });
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --inside;
  };
  engine_.busy = busy;
  EngineComponents components;
  components.recognizeWithBridge = [&](const std::string&, const std::string&, json&) {
    busy();
    return true;
  };
  components.convertCajToPdf = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
    busy();
    return true;
  };
  QuorixServ service(&engine_, std::move(components));

  const std::pair<int, json> jobs[] = {
      {9, {{"imgfile", "a"}, {"rstfile", "b"}}},
      {17, {{"quoalg", 17}, {"imgfile", "a"}}},
      {19, {{"imgfile", "a"}}},
      {20, {{"cajpath", "a"}, {"pdfpath", "b"}}},
  };
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      const auto& [func, data] = jobs[i % 4];
      if (call(service, func, data)["code"] == kReplySuccess) ++succeeded;
    });
  }
  {
    std::unique_lock hold(m);
    changed.wait(hold, [&] { return !firstJob; });
  }
  EXPECT_EQ(call(service, 3, nullptr), (json{{"code", kReplySuccess}, {"content", nullptr}}));
  {
    std::lock_guard hold(m);
    stopAnswered = true;
  }
  changed.notify_all();
  for (std::thread& t : threads) t.join();
  testing::internal::GetCapturedStdout();

  EXPECT_TRUE(stopSeenWhileBusy) << "stop waited for a job";
  EXPECT_TRUE(service.stopRequested());
  EXPECT_EQ(mostInside.load(), 1) << "jobs overlapped";
  EXPECT_EQ(succeeded.load(), 8);
}

TEST_F(QuorixServTest, AThrowingJobLeavesTheLockFree) {
  int calls = 0;
  EngineComponents components;
  components.convertCajToPdf = [&](const std::string&, const std::string&, const std::string&,
                                   const std::string&) -> bool {
    if (++calls == 1) throw std::runtime_error("library failed");
    return true;
  };
  QuorixServ service(&engine_, std::move(components));
  const json data = {{"cajpath", "a.caj"}, {"pdfpath", "a.pdf"}};
  EXPECT_EQ(call(service, 20, data)["code"], kReplyFailure);
  // Another thread, so a lock still held by this one could not be taken.
  json second;
  std::thread([&] { second = call(service, 20, data); }).join();
  EXPECT_EQ(second["code"], kReplySuccess);
}

// An image or quality job whose engine call throws (as a decoder may) gets
// the error reply, with its time and the memory report all the same.
TEST_F(QuorixServTest, AThrowingImageJobStillReportsItsTimeAndMemory) {
  engine_.busy = [] { throw std::runtime_error("the decoder failed"); };
  json expected = kErrorReply;
  expected.update({{"infer_time", "<time>"}, {"memory", "<memory>"}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(steadyReply(call(service_, 9, {{"imgfile", "in.png"}, {"rstfile", "out.png"}})), expected);
  EXPECT_EQ(steadyReply(call(service_, 17, {{"quoalg", 17}, {"imgfile", "in.png"}})), expected);
  testing::internal::GetCapturedStdout();
}

TEST_F(QuorixServTest, MemoryReportFollowsWhatTheProcessHolds) {
  const json data = {{"quoalg", 17}, {"imgfile", "a.png"}};
  testing::internal::CaptureStdout();
  const json before = call(service_, 17, data)["memory"];
  const std::string printed = testing::internal::GetCapturedStdout();

  char line[256];
  std::string lines;
  for (const char* key : {"PeakWorkingSetSize", "WorkingSetSize", "PagefileUsage", "PeakPagefileUsage"}) {
    std::snprintf(line, sizeof line, "\t%s: %lf\n", key, before[key].get<double>());
    lines += line;
  }
  EXPECT_NE(printed.find(lines), std::string::npos) << printed;
  EXPECT_EQ(before["version"], "release64");
  EXPECT_NE(before["CommandLine"].get<std::string>().find("engine_test"), std::string::npos) << before;

  constexpr std::size_t k200MiB = std::size_t{200} << 20;
  std::vector<char> block(k200MiB, 1);  // every page touched
  testing::internal::CaptureStdout();
  const json after = call(service_, 17, data)["memory"];
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(block[k200MiB / 2], 1);

  // About 200 more, and a little beyond: an AddressSanitizer build also
  // touches one shadow byte per eight.
  for (const char* key : {"WorkingSetSize", "PagefileUsage"}) {
    const double grown = after[key].get<double>() - before[key].get<double>();
    EXPECT_GE(grown, 190) << key << ": " << after;
    EXPECT_LE(grown, 240) << key << ": " << after;
  }
  for (const json* report : {&before, &after}) {
    EXPECT_GE((*report)["PeakWorkingSetSize"], (*report)["WorkingSetSize"]);
    EXPECT_GE((*report)["PeakPagefileUsage"], (*report)["PagefileUsage"]);
  }
}

// A connection's thread allocates from a heap of its own; a job that frees
// what it took must not leave the pages resident there. The job below keeps
// its last block, so the heap cannot simply shrink from its end.
TEST_F(QuorixServTest, AJobOnAConnectionsThreadGivesBackWhatItFreed) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks in quarantine";
#endif
  constexpr std::size_t kBlock = 4096, kBlocks = (std::size_t{128} << 20) / kBlock;
  std::vector<std::unique_ptr<char[]>> blocks;
  const auto takeAndFree = [&] {
    for (std::size_t i = 0; i < kBlocks; ++i) {
      blocks.emplace_back(new char[kBlock]);
      std::memset(blocks.back().get(), 1, kBlock);
    }
    blocks.erase(blocks.begin(), blocks.end() - 1);
  };
  const json data = {{"imgfile", "in.png"}, {"rstfile", "out.png"}};
  json before, after;
  testing::internal::CaptureStdout();
  std::thread connection([&] {
    before = call(service_, 9, data);
    engine_.busy = takeAndFree;
    after = call(service_, 9, data);
  });
  connection.join();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(blocks.size(), 1u);
  const double grown =
      after["memory"]["WorkingSetSize"].get<double>() - before["memory"]["WorkingSetSize"].get<double>();
  EXPECT_LT(grown, 32) << "MiB still resident of the 128 freed";
}

TEST_F(QuorixServTest, StopStops) {
  EXPECT_EQ(call(service_, 3, nullptr), (json{{"code", kReplySuccess}, {"content", nullptr}}));
  EXPECT_TRUE(service_.stopRequested());
}

}  // namespace
}  // namespace zenko
