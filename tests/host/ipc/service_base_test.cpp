#include "host/ipc/service_base.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "tests/host/ipc/test_service.h"
#include "tests/support/steady_reply.h"

namespace zenko {
namespace {

using nlohmann::json;
using test::TestService;

using test::kErrorReply;

class ServiceBaseTest : public ::testing::Test {
 protected:
  json call(int func, const json& data) {
    json reply;
    EXPECT_TRUE(service_.OnCall(func, data, reply));
    return reply;
  }

  test::FakeEngine engine_;
  TestService service_{&engine_};
};

TEST_F(ServiceBaseTest, SecondRegisterRepeatsTheFirstProbe) {
  const json first = call(TestService::kRegister, {{"pid", 100}});
  service_.probeBody = [](json& content) {
    content = "a different probe";
    return 7;
  };
  const json second = call(TestService::kRegister, {{"pid", 100}});
  const json expected = {{"code", kReplySuccess}, {"content", {{"note", "warm"}}}, {"version", 5}};
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
  EXPECT_EQ(engine_.probes, 1);
  EXPECT_EQ(service_.clientPids(), (std::vector<std::uint32_t>{100, 100}));
}

TEST_F(ServiceBaseTest, RegistersArrivingTogetherProbeOnce) {
  service_.probeBody = [](json& content) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // others arrive meanwhile
    content = {{"note", "slow"}};
    return kReplySuccess;
  };
  constexpr int kThreads = 16;
  std::vector<json> replies(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { replies[i] = call(TestService::kRegister, {{"pid", 1000 + i}}); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(engine_.probes, 1);
  for (const json& reply : replies) EXPECT_EQ(reply, replies[0]);
  EXPECT_EQ(replies[0]["content"], json({{"note", "slow"}}));
  EXPECT_EQ(service_.clientPids().size(), static_cast<std::size_t>(kThreads));
}

TEST_F(ServiceBaseTest, ProbeThatThrowsOrGivesNothingIsNotCached) {
  service_.probeBody = [](json&) -> int { throw std::runtime_error("engine failed"); };
  json expected = kErrorReply;
  expected["version"] = 5;
  EXPECT_EQ(call(TestService::kRegister, {{"pid", 1}}), expected);

  service_.probeBody = [](json&) { return kReplyFailure; };  // content left null
  EXPECT_EQ(call(TestService::kRegister, {{"pid", 2}}),
            json({{"code", kReplyFailure}, {"content", nullptr}, {"version", 5}}));

  service_.probeBody = [](json& content) {
    content = "ready";
    return kReplySuccess;
  };
  EXPECT_EQ(call(TestService::kRegister, {{"pid", 3}})["content"], "ready");
  EXPECT_EQ(engine_.probes, 3);
  EXPECT_EQ(service_.clientPids(), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(ServiceBaseTest, RegisterWithoutAUsablePidRecordsNothing) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const json bad[] = {nullptr,         json::array({1}), json::object(), json({{"pid", "12"}}), {{"pid", nullptr}},
                      {{"pid", 1e10}}, {{"pid", -1.5}},  {{"pid", nan}}, {{"pid", inf}},        {{"pid", -inf}}};
  for (const json& data : bad) {
    EXPECT_EQ(call(TestService::kRegister, data), kErrorReply) << data.dump();
    EXPECT_EQ(call(TestService::kRegisterUncached, data), kErrorReply) << data.dump();
  }
  EXPECT_TRUE(service_.clientPids().empty());
  EXPECT_EQ(engine_.probes, 0);

  call(TestService::kRegister, {{"pid", 4294967295.9}});
  call(TestService::kRegisterUncached, {{"pid", true}});
  EXPECT_EQ(service_.clientPids(), (std::vector<std::uint32_t>{4294967295u, 1}));
  EXPECT_EQ(engine_.probes, 1);
}

TEST_F(ServiceBaseTest, StopAndUnknownFunctions) {
  EXPECT_EQ(call(-1, nullptr), json());
  EXPECT_EQ(call(99, {{"pid", 1}}), json());
  EXPECT_FALSE(service_.stopRequested());
  EXPECT_EQ(call(ServiceBase::kStopFunction, "ignored"), json({{"code", kReplySuccess}, {"content", nullptr}}));
  EXPECT_TRUE(service_.stopRequested());
}

TEST_F(ServiceBaseTest, EveryCallPrintsItsThread) {
  testing::internal::CaptureStdout();
  call(99, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ServCallback " + std::to_string(gettid()) + "\n");
}

}  // namespace
}  // namespace zenko
