// The zenkoclient program against the real service.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "host/ipc/client_lock.h"
#include "host/platform/local_socket.h"
#include "tests/host/ipc/private_runtime.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/parent_pipe.h"
#include "tools/share_memory_write.h"

namespace zenko {
namespace {

using test::ChildProcess;

constexpr int kWaitMs = 15000;

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// True while someone takes connections on the pipe.
bool pipeAnswers(const std::string& name) {
  std::string error;
  return static_cast<bool>(connectLocal(pipeSocketPath(name).path, 0, &error));
}

bool blockExists(const std::string& id) { return ShareMemoryDll::ShareMemoryRead(id).isOpen(); }

class ZenkoClientTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_DATA_HOME", dir_.path().c_str(), 1); }

  test::PrivateRuntime runtime_;
  test::TempDir dir_;
};

TEST_F(ZenkoClientTest, RoundTripStartsRegistersAndStopsTheService) {
  ChildProcess client(test::zenkoclientPath(),
                      {"--parent", "p", "--pipe", "s", "--register", "8", R"({"func": 3})", "--", test::zenkoservPath(),
                       "--modelid", "2", "--parentserv", "p", "--clientserv", "s"},
                      dir_.path(), dir_.path());
  const auto pid = static_cast<std::uint32_t>(client.pid());
  ASSERT_EQ(client.waitExit(kWaitMs), 0) << client.err();
  EXPECT_FALSE(std::filesystem::exists(clientLockPath(pid))) << "the client removes its lock file";
  const std::string out = client.out();
  EXPECT_NE(out.find("hello: {\n    \"data\": null,\n    \"func\": 0\n}\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"note\": \"Don't know whether inference"), std::string::npos) << out;
  EXPECT_NE(out.find("{\n    \"code\": 100,\n    \"content\": null\n}\n\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("service exit code: 0\n")) << out;
}

TEST_F(ZenkoClientTest, SendsTypedRequestsAndSharesFileBytes) {
  const std::string id = test::uniqueShareId("client");
  test::writeFile(dir_ / "pixels", "0123456789");
  ChildProcess service(test::zenkoservPath(), {"--modelid", "2", "--parentserv", "p", "--clientserv", "s"}, dir_.path(),
                       dir_.path(), {}, "service-");
  ChildProcess client(test::zenkoclientPath(), {"--pipe", "s", "--share", id, (dir_ / "pixels").string()}, dir_.path(),
                      dir_.path(), {}, "client-");
  client.writeInput("{\"func\": 99}\n");
  ASSERT_TRUE(client.waitForOutput("null\n\n", kWaitMs)) << client.err();

  // The block is written before the first request goes out.
  ShareMemoryDll::ShareMemoryRead block(id);
  ASSERT_TRUE(block.isOpen());
  ShareMemoryDll::CShareMemoryCallback allocator;
  ShareMemoryDll::Buffer payload;
  ASSERT_EQ(block.read(payload, allocator), 10u);
  EXPECT_EQ(std::string(payload.get(), 10), "0123456789");

  client.writeInput("{\"func\": 3}\n");
  client.closeInput();
  EXPECT_EQ(client.waitExit(kWaitMs), 0);
  EXPECT_EQ(service.waitExit(kWaitMs), 0);
  EXPECT_FALSE(ShareMemoryDll::ShareMemoryRead(id).isOpen()) << "the client removes its blocks";
}

TEST_F(ZenkoClientTest, EndsAfterItsLastReplyWithoutARegistration) {
  const struct {
    const char* request;
    int clientCode;
    const char* lastLine;
  } cases[] = {
      // Told to stop, the service ends by itself.
      {R"({"func": 3})", 0, "service exit code: 0\n"},
      // Nothing ends it: the client does, after its grace time, and says so.
      {R"({"func": 99})", 1, "service exit code: 143\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ChildProcess client(test::zenkoclientPath(),
                        {"--parent", "p", "--pipe", "s", c.request, "--", test::zenkoservPath(), "--modelid", "2",
                         "--parentserv", "p", "--clientserv", "s"},
                        dir_.path(), dir_.path());
    ASSERT_EQ(client.waitExit(kWaitMs), c.clientCode) << client.err();
    EXPECT_TRUE(client.out().ends_with(c.lastLine)) << client.out();
    EXPECT_EQ(client.err().find("no client is registered with it; ending it") != std::string::npos, c.clientCode != 0)
        << client.err();
  }
}

TEST_F(ZenkoClientTest, GivesUpNamingWhatItWaitedFor) {
  const std::string socket = (runtime_.folder() / "pipe" / "nobody").string();
  const struct {
    std::vector<std::string> args;
    std::string message;
    bool serviceStarted;
  } cases[] = {
      {{"--pipe", "nobody", "--wait", "1", R"({"func": 3})"},
       "nobody serves the pipe nobody (" + socket + ") after 1 s; giving up\n",
       false},
      {{"--parent", "p", "--pipe", "s", "--wait", "1"},
       "no start-up message on the pipe p within 1 s; giving up\n",
       false},
      // Without pipe names the service ends at once.
      {{"--pipe", "s", "--", test::zenkoservPath(), "--modelid", "2"},
       "the service ended with exit code 0 before it served the pipe s\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ChildProcess client(test::zenkoclientPath(), c.args, dir_.path(), dir_.path());
    ASSERT_EQ(client.waitExit(kWaitMs), 1);
    EXPECT_NE(client.err().find("zenkoclient: " + c.message), std::string::npos) << client.err();
    EXPECT_EQ(client.out().find("service exit code") != std::string::npos, c.serviceStarted) << client.out();
  }
}

TEST_F(ZenkoClientTest, ARefusedPipeIsAFailure) {
  // The parent's pipe is served by someone else: the service is not started.
  tools::ParentPipe other;
  ASSERT_TRUE(other.start("p"));
  ChildProcess refused(test::zenkoclientPath(),
                       {"--parent", "p", "--pipe", "s", R"({"func": 3})", "--", test::zenkoservPath(), "--modelid", "2",
                        "--parentserv", "p", "--clientserv", "s"},
                       dir_.path(), dir_.path(), {}, "refused-");
  ASSERT_EQ(refused.waitExit(kWaitMs), 1);
  EXPECT_NE(refused.err().find("zenkoclient: cannot serve the parent's pipe p"), std::string::npos) << refused.err();
  EXPECT_EQ(refused.out(), "") << "no service, no exit code of one";

  // The service's pipe is a socket nobody listens on any more.
  const std::filesystem::path stale = pipeSocketPath("stale").path;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  ChildProcess unanswered(test::zenkoclientPath(), {"--pipe", "stale", "--wait", "1", R"({"func": 3})"}, dir_.path(),
                          dir_.path(), {}, "unanswered-");
  ASSERT_EQ(unanswered.waitExit(kWaitMs), 1);
  EXPECT_NE(unanswered.err().find("zenkoclient: nobody answers on the pipe stale (" + stale.string() +
                                  ") after 1 s; giving up"),
            std::string::npos)
      << unanswered.err();
  EXPECT_EQ(unanswered.out(), "");
}

TEST_F(ZenkoClientTest, ASignalRemovesBlocksAndLockFileAndEndsTheService) {
  test::writeFile(dir_ / "pixels", "0123456789");
  const struct {
    int signal;
    bool registered;  // the service then ends by itself; else it gets the signal
  } cases[] = {{SIGINT, true}, {SIGTERM, false}, {SIGTERM, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.registered ? ", registered" : ""));
    const std::string id = test::uniqueShareId("signal");
    std::vector<std::string> args = {"--parent", "p", "--pipe", "s", "--share", id, (dir_ / "pixels").string()};
    if (c.registered) args.insert(args.end(), {"--register", "8"});
    args.insert(args.end(), {"--", test::zenkoservPath(), "--modelid", "2", "--parentserv", "p", "--clientserv", "s"});
    ChildProcess client(test::zenkoclientPath(), args, dir_.path(), dir_.path());
    const auto pid = static_cast<std::uint32_t>(client.pid());
    // Blocks are written, and the registration made, before requests are read.
    ASSERT_TRUE(client.waitForOutput(c.registered ? "\"version\": 5" : "hello: ", kWaitMs)) << client.err();
    ASSERT_TRUE(eventually([&] { return blockExists(id); }));
    EXPECT_EQ(std::filesystem::exists(clientLockPath(pid)), c.registered);

    kill(client.pid(), c.signal);
    EXPECT_EQ(client.waitExit(kWaitMs), 128 + c.signal);
    EXPECT_FALSE(blockExists(id));
    EXPECT_FALSE(std::filesystem::exists(clientLockPath(pid)));
    EXPECT_TRUE(eventually([] { return !pipeAnswers("s"); })) << "the service still runs";
  }
}

}  // namespace
}  // namespace zenko
