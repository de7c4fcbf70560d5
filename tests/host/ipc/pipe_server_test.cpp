#include "host/ipc/pipe_server.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "host/ipc/pipe_frame.h"
#include "host/ipc/rmt_call_msg_proc.h"
#include "host/platform/local_socket.h"
#include "tests/host/ipc/descriptor_limit.h"
#include "tests/host/ipc/forked_child.h"
#include "tests/host/ipc/raw_peer.h"
#include "tests/host/platform/other_user.h"
#include "tests/support/peak_memory.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using namespace std::chrono_literals;
using Handler = std::function<std::optional<std::string>(std::string_view)>;

// A processor whose contexts answer through one handler and count their
// lives, so tests can see every context created is released.
class CountingProcessor : public IMsgProcessor {
 public:
  explicit CountingProcessor(Handler handler) : handler_(std::move(handler)) {}

  std::optional<std::string_view> process(std::string_view request) override {
    root_->processed++;
    std::optional<std::string> reply = root_->handler_(request);
    if (!reply) return std::nullopt;
    reply_ = std::move(*reply);
    return reply_;
  }
  void onConnectionEnd() override { root_->ended++; }
  IMsgProcessor* createContext() override {
    created++;
    return new CountingProcessor(this);
  }
  void releaseContext(IMsgProcessor* context) override {
    released++;
    if (context != this) delete context;
  }

  std::atomic<int> created{0}, released{0}, ended{0}, processed{0};

 private:
  explicit CountingProcessor(CountingProcessor* root) : root_(root) {}
  CountingProcessor* root_ = this;
  Handler handler_;
  std::string reply_;
};

std::optional<std::string> echo(std::string_view request) { return "re:" + std::string(request); }

int threadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

class PipeServerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::useRuntimeFolder(dir_.path()); }

  void startServer(Handler handler = echo) {
    processor_ = std::make_unique<CountingProcessor>(std::move(handler));
    server_.setProcessor(processor_.get());
    ASSERT_TRUE(server_.start(name_));
  }

  UniqueFd connectNow() {
    UniqueFd fd = test::rawConnect(name_);
    EXPECT_TRUE(fd);
    return fd;
  }

  // The server still answers a fresh connection.
  void expectServing() {
    UniqueFd fd = connectNow();
    ASSERT_TRUE(test::sendBytes(fd.get(), test::frame("ping")));
    EXPECT_EQ(test::readReply(fd.get()), "re:ping");
  }

  test::TempDir dir_;
  std::string name_ = test::uniquePipeName("svr");
  std::unique_ptr<CountingProcessor> processor_;
  KPipeSvr server_;
};

TEST_F(PipeServerTest, AnswersEachRequestOnTheSameConnection) {
  startServer();
  UniqueFd fd = connectNow();
  for (const std::string& request : {std::string("one"), std::string("two"), std::string("nul\0inside", 10)}) {
    ASSERT_TRUE(test::sendBytes(fd.get(), test::frame(request)));
    EXPECT_EQ(test::readReply(fd.get()), "re:" + request);
  }
}

TEST_F(PipeServerTest, ProcessorWithoutReplyIsAnsweredNotProcessed) {
  startServer([](std::string_view) { return std::nullopt; });
  UniqueFd fd = connectNow();
  ASSERT_TRUE(test::sendBytes(fd.get(), test::frame("{}")));
  EXPECT_EQ(test::readReply(fd.get()), "this message is not processed");
}

TEST_F(PipeServerTest, LargestFrameIsServed) {
  startServer([](std::string_view request) -> std::optional<std::string> {
    return std::to_string(request.size()) + request.back();
  });
  UniqueFd fd = connectNow();
  std::string request(PipeFrame::kMaxLength, 'a');
  request.back() = 'z';
  std::thread writer([&] { EXPECT_TRUE(test::sendBytes(fd.get(), test::frame(request))); });
  // Moving 100 MiB through a socket takes seconds, more on a busy machine.
  EXPECT_EQ(test::readReply(fd.get(), std::chrono::minutes(2)), "104857600z");
  writer.join();
}

TEST_F(PipeServerTest, BadFramesEndOnlyTheirConnection) {
  startServer();
  struct Case {
    std::string bytes;
    bool closeAfter;  // the peer goes away itself
    const char* what;
  };
  const std::vector<Case> cases = {
      {test::frameHeader(PipeFrame::kMaxLength + 1) + "xyz", false, "length one over the limit"},
      {test::frameHeader(0), false, "length 0"},
      {test::frameHeader(100) + "only part", true, "peer closing mid-payload"},
      {"\x05\x00", true, "peer closing mid-header"},
  };
  for (const Case& c : cases) {
    UniqueFd fd = connectNow();
    ASSERT_TRUE(test::sendBytes(fd.get(), c.bytes)) << c.what;
    if (c.closeAfter) {
      shutdown(fd.get(), SHUT_WR);
    }
    EXPECT_TRUE(test::closedWithoutAnswer(fd.get())) << c.what;
    expectServing();
  }
  EXPECT_EQ(processor_->processed, static_cast<int>(cases.size()));  // the pings only
}

TEST_F(PipeServerTest, FrameArrivingInPiecesIsServed) {
  startServer();
  UniqueFd fd = connectNow();
  const std::string bytes = test::frame("split request");
  for (std::size_t i = 0; i < bytes.size(); i += (i < 4 ? 1 : 4)) {
    ASSERT_TRUE(test::sendBytes(fd.get(), bytes.substr(i, i < 4 ? 1 : 4)));
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(test::readReply(fd.get()), "re:split request");
}

TEST_F(PipeServerTest, InterleavedClientsGetOnlyTheirOwnReplies) {
  startServer();
  constexpr int kClients = 4, kRequests = 300;
  std::vector<std::thread> clients;
  std::atomic<int> wrong{0};
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      UniqueFd fd = test::rawConnect(name_);
      for (int i = 0; i < kRequests; ++i) {
        const std::string request = "client" + std::to_string(c) + "-" + std::to_string(i);
        if (!test::sendBytes(fd.get(), test::frame(request)) || test::readReply(fd.get()) != "re:" + request) wrong++;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(PipeServerTest, EndedConnectionIsReleasedWithoutAnotherAccept) {
  startServer();
  {
    UniqueFd fd = connectNow();
    ASSERT_TRUE(test::sendBytes(fd.get(), test::frame("x")));
    ASSERT_TRUE(test::readReply(fd.get()));
  }
  EXPECT_TRUE(test::eventually([&] { return processor_->released == 1; }));
  EXPECT_EQ(processor_->ended, 1);
}

TEST_F(PipeServerTest, PeerGoneBeforeTheReplyDoesNotKillTheProcess) {
  std::atomic<bool> peerGone{false};
  startServer([&](std::string_view request) -> std::optional<std::string> {
    if (request != "slow") return echo(request);
    test::eventually([&] { return peerGone.load(); });
    return std::string(100000, 'r');
  });
  {
    UniqueFd fd = connectNow();
    ASSERT_TRUE(test::sendBytes(fd.get(), test::frame("slow")));
  }
  peerGone = true;
  expectServing();
}

TEST_F(PipeServerTest, StopEndsBlockedConnectionsAndLeavesNothingBehind) {
  const int threadsBefore = threadCount();
  startServer();
  UniqueFd idle = connectNow();
  UniqueFd halfway = connectNow();
  ASSERT_TRUE(test::sendBytes(halfway.get(), test::frameHeader(50) + "part"));
  ASSERT_TRUE(test::eventually([&] { return processor_->created == 2; }));

  server_.stop();
  EXPECT_EQ(threadCount(), threadsBefore);
  EXPECT_EQ(processor_->released, 2);
  EXPECT_EQ(processor_->ended, 2);
  EXPECT_TRUE(test::closedWithoutAnswer(idle.get()));
  FolderResult path = pipeSocketPath(name_);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path.path)));

  // A stopped server can be stopped again and started again.
  server_.stop();
  ASSERT_TRUE(server_.start(name_));
  expectServing();
}

TEST_F(PipeServerTest, RunningOutOfDescriptorsOnlyHoldsNewClientsBack) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer runtime probes memory through a pipe of its own (its vptr
  // check in each new thread among others): with no descriptor left those
  // probes fail and report errors that are not ours.
  GTEST_SKIP() << "needs descriptors the sanitizer runtime takes for itself";
#endif
  // The server runs in a child with little room for descriptors; the crowd
  // of connections comes from here.
  test::ForkedChild child([&](test::ForkedChild& self) {
    CountingProcessor processor(echo);
    server_.setProcessor(&processor);
    if (!test::leaveDescriptorRoom(16) || !server_.start(name_)) return 1;
    self.tell('S');
    self.awaitGo();
    server_.stop();
    return 0;
  });
  ASSERT_EQ(child.awaitMessage(10000), 'S');
  {
    std::vector<UniqueFd> crowd;
    for (int i = 0; i < 64; ++i) crowd.push_back(connectNow());
    for (UniqueFd& fd : crowd) ASSERT_TRUE(test::sendBytes(fd.get(), test::frame("x")));
    std::this_thread::sleep_for(200ms);  // the child runs out meanwhile
  }
  expectServing();
  child.go();
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(PipeServerTest, ClientsBeyondTheConnectionBoundWaitForAFreeOne) {
  startServer();
  std::vector<UniqueFd> held;
  for (std::size_t i = 0; i < KPipeSvr::kMaxConnections; ++i) held.push_back(connectNow());
  ASSERT_TRUE(test::eventually([&] { return processor_->created == static_cast<int>(held.size()); }));
  UniqueFd next = connectNow();
  ASSERT_TRUE(test::sendBytes(next.get(), test::frame("next")));
  EXPECT_FALSE(test::readReply(next.get(), 300ms)) << "not served while every connection is taken";
  held.pop_back();
  EXPECT_EQ(test::readReply(next.get()), "re:next") << "served once one ends";
}

TEST_F(PipeServerTest, IdleHeadersAndDeepNestingHoldNextToNoMemory) {
  class Silent : public IRmtCallPipeCallback {
    bool OnCall(int, const nlohmann::json&, nlohmann::json&) override { return true; }
  } service;
  RmtCallPipeMsgProc processor(&service);
  server_.setProcessor(&processor);
  ASSERT_TRUE(server_.start(name_));
  const std::string nested(8 << 20, '[');
  const test::PeakMemory peak;
  // Ten peers announce the largest frame and send nothing more.
  std::vector<UniqueFd> idle;
  for (int i = 0; i < 10; ++i) {
    idle.push_back(connectNow());
    ASSERT_TRUE(test::sendBytes(idle.back().get(), test::frameHeader(PipeFrame::kMaxLength)));
  }
  UniqueFd deep = connectNow();
  std::thread writer([&] { EXPECT_TRUE(test::sendBytes(deep.get(), test::frame(nested))); });
  EXPECT_EQ(test::readReply(deep.get()), "null");
  writer.join();
  EXPECT_LT(peak.growthBytes(), 64 << 20) << "the nested frame itself is 8 MiB";
  server_.stop();  // before the processor goes
}

TEST_F(PipeServerTest, SecondServerOnALiveNameFails) {
  startServer();
  KPipeSvr second;
  EXPECT_FALSE(second.start(name_));
  expectServing();
}

TEST_F(PipeServerTest, PeerOfAnotherUserIsClosedUnanswered) {
  if (!test::canActAsOtherUser()) GTEST_SKIP() << "needs root to connect under another uid";
  startServer();
  const FolderResult path = pipeSocketPath(name_);
  const std::string request = test::frame("hello");
  // 0: closed without answer; 1: connect failed; 3: answered. The send may
  // already find the connection closed.
  const pid_t child = test::startAsOtherUser([&] {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.path.c_str());
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    char byte;
    return recv(fd.get(), &byte, 1, 0) <= 0 ? 0 : 3;
  });
  EXPECT_EQ(test::waitForChild(child), 0);
  EXPECT_EQ(processor_->created, 0);
  EXPECT_EQ(processor_->processed, 0);
  expectServing();
}

}  // namespace
}  // namespace zenko
