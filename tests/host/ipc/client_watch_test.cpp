#include "host/ipc/client_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "host/ipc/client_lock.h"
#include "tests/host/ipc/descriptor_limit.h"
#include "tests/host/ipc/forked_child.h"
#include "tests/host/ipc/raw_peer.h"
#include "tests/host/ipc/test_service.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

class ClientWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { test::useRuntimeFolder(dir_.path()); }

  void TearDown() override {
    for (pid_t child : children_) kill(child, SIGKILL);
    for (pid_t child : children_) waitpid(child, nullptr, 0);
    if (watch_.valid()) {
      service_.OnCall(ServiceBase::kStopFunction, nullptr, scratch_);
      watch_.wait();
    }
  }

  // A child process that holds its client lock until it is killed.
  pid_t startClient() {
    int ready[2];
    EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      ClientLock lock;
      std::string error;
      char byte = lock.acquire(static_cast<std::uint32_t>(getpid()), &error) ? 1 : 0;
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 1) << "the child could not take its lock";
    close(ready[0]);
    children_.push_back(pid);
    return pid;
  }

  void killClient(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::erase(children_, pid);
  }

  void registerPid(std::uint32_t pid) {
    json reply;
    service_.OnCall(test::TestService::kRegister, {{"pid", pid}}, reply);
    ASSERT_EQ(reply["code"], 100);
  }

  void startWatch() {
    watch_ = std::async(std::launch::async, [this] {
      ClientWatch(service_);
      return Clock::now();
    });
  }

  bool watchEnded(std::chrono::milliseconds within) { return watch_.wait_for(within) == std::future_status::ready; }

  test::TempDir dir_;
  test::FakeEngine engine_;
  test::TestService service_{&engine_};
  std::vector<pid_t> children_;
  std::future<Clock::time_point> watch_;
  json scratch_;
};

TEST_F(ClientWatchTest, LockFileNameAndStates) {
  EXPECT_EQ(clientLockPath(0xabc12), dir_.path() / "zenko" / "kestrelclient-abc12.lock");
  EXPECT_FALSE(clientAlive(0xabc12));  // no file
  ClientLock lock;
  std::string error;
  ASSERT_TRUE(lock.acquire(0xabc12, &error)) << error;
  EXPECT_TRUE(clientAlive(0xabc12));
  EXPECT_TRUE(clientAlive(0xabc12));  // checking takes nothing away
  lock.release();
  EXPECT_FALSE(clientAlive(0xabc12));
  EXPECT_TRUE(std::filesystem::exists(clientLockPath(0xabc12)));  // never deleted
}

TEST_F(ClientWatchTest, AClientIsNotGoneWhileTheServiceIsOutOfDescriptors) {
  const pid_t client = startClient();
  test::ForkedChild service([&](test::ForkedChild&) {
    if (!test::leaveDescriptorRoom(8)) return 2;
    test::useUpDescriptors();
    return clientAlive(static_cast<std::uint32_t>(client)) ? 0 : 1;
  });
  EXPECT_EQ(service.wait(), 0) << "a failed open says nothing about the client";
}

TEST_F(ClientWatchTest, NothingRegisteredWaitsUntilStopped) {
  startWatch();
  EXPECT_FALSE(watchEnded(400ms));
  service_.OnCall(ServiceBase::kStopFunction, nullptr, scratch_);
  EXPECT_TRUE(watchEnded(5s));
}

TEST_F(ClientWatchTest, LiveClientKeepsWaitingAndItsDeathEndsTheWait) {
  const pid_t client = startClient();
  registerPid(client);
  registerPid(client);  // the same client twice
  startWatch();
  EXPECT_FALSE(watchEnded(400ms));
  killClient(client);
  const Clock::time_point gone = Clock::now();
  ASSERT_TRUE(watchEnded(5s));
  EXPECT_LT(watch_.get() - gone, 250ms);
}

TEST_F(ClientWatchTest, WaitGoesOnWhileAnyRegisteredClientLives) {
  const pid_t first = startClient();
  const pid_t second = startClient();
  registerPid(first);
  registerPid(second);
  startWatch();
  killClient(second);
  EXPECT_FALSE(watchEnded(400ms));
  killClient(first);
  EXPECT_TRUE(watchEnded(5s));
}

TEST_F(ClientWatchTest, StaleOrMissingLockFilesCountAsGone) {
  // A lock file left behind by a client that is gone, and no file at all.
  ClientLock left;
  std::string error;
  ASSERT_TRUE(left.acquire(0x7ffffff0, &error)) << error;
  left.release();
  registerPid(0x7ffffff0);
  registerPid(0x7ffffff1);
  startWatch();
  EXPECT_TRUE(watchEnded(5s));
  EXPECT_FALSE(service_.stopRequested());
}

// An id found gone stays gone for the watch: a lock that shows up for it
// later is not looked at, unless the id registers anew.
TEST_F(ClientWatchTest, AClientFoundGoneIsCheckedAgainOnlyAfterRegisteringAnew) {
  for (const bool registersAnew : {false, true}) {
    SCOPED_TRACE(registersAnew ? "registers anew" : "does not register again");
    constexpr std::uint32_t kMadeUp = 0x7ffffff2;
    const pid_t client = startClient();
    registerPid(client);
    registerPid(kMadeUp);
    startWatch();
    std::this_thread::sleep_for(500ms);  // rounds that find the made-up id gone
    ClientLock late;
    std::string error;
    ASSERT_TRUE(late.acquire(kMadeUp, &error)) << error;
    if (registersAnew) registerPid(kMadeUp);
    killClient(client);
    if (registersAnew) {
      EXPECT_FALSE(watchEnded(400ms)) << "the id registered again and holds its lock";
      late.release();
    }
    EXPECT_TRUE(watchEnded(5s)) << "an id found gone was checked again";
    watch_ = {};
  }
}

}  // namespace
}  // namespace zenko
