#include "host/ipc/pipe_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <set>
#include <thread>

#include "host/ipc/pipe_api.h"
#include "host/ipc/pipe_frame.h"
#include "host/platform/local_socket.h"
#include "tests/host/ipc/raw_peer.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using namespace std::chrono_literals;

using test::ManualServer;

class PipeClientTest : public ::testing::Test {
 protected:
  void SetUp() override { test::useRuntimeFolder(dir_.path()); }
  test::TempDir dir_;
  std::string name_ = test::uniquePipeName("parent");
};

TEST_F(PipeClientTest, CallSendsOneFrameAndReadsOne) {
  ManualServer server(name_);
  KPipeClt client;
  ASSERT_TRUE(client.connect(name_));
  EXPECT_TRUE(client.connect(name_));  // already connected
  UniqueFd peer = server.accept();
  std::thread parent([&] {
    std::string request;
    ASSERT_TRUE(readFrame(peer.get(), {}, request));
    EXPECT_EQ(request, std::string("a\0b", 3));
    ASSERT_TRUE(writeFrame(peer.get(), {}, "reply"));
  });
  EXPECT_EQ(client.call(std::string_view("a\0b", 3), -1), "reply");
  parent.join();
}

TEST_F(PipeClientTest, FailedCallClosesSoALateReplyIsNeverTakenForTheNext) {
  ManualServer server(name_);
  KPipeClt client;
  ASSERT_TRUE(client.connect(name_));
  UniqueFd peer = server.accept();
  std::string request;
  EXPECT_FALSE(client.call("first", 50));  // nobody answers in time
  EXPECT_FALSE(client.connected());
  ASSERT_TRUE(readFrame(peer.get(), {}, request));
  writeFrame(peer.get(), {}, "late answer to first");
  EXPECT_FALSE(client.call("second", 1000));
  EXPECT_TRUE(test::closedWithoutAnswer(peer.get()));
}

TEST_F(PipeClientTest, RequestsOutsideTheFrameLimitsAreNotSent) {
  ManualServer server(name_);
  KPipeClt client;
  ASSERT_TRUE(client.connect(name_));
  UniqueFd peer = server.accept();
  EXPECT_FALSE(client.call("", -1));
  EXPECT_FALSE(client.call(std::string(PipeFrame::kMaxLength + 1, 'x'), -1));
  EXPECT_TRUE(client.connected());
  char byte;
  EXPECT_EQ(recv(peer.get(), &byte, 1, MSG_DONTWAIT), -1);  // nothing arrived
}

TEST_F(PipeClientTest, ConnectToAMissingPipeFailsAtOnce) {
  KPipeClt client;
  EXPECT_FALSE(client.connect(name_));
  EXPECT_FALSE(client.connected());
  EXPECT_FALSE(client.call("x", -1));
}

TEST_F(PipeClientTest, HandlesAreNonZeroDistinctAndUnknownOnesDoNothing) {
  const PipeClientApi& api = pipeClientApi();
  EXPECT_EQ(api.connect(name_), 0);
  ManualServer server(name_);
  std::set<int> handles;
  std::vector<UniqueFd> peers;
  for (int i = 0; i < 3; ++i) {
    const int handle = api.connect(name_);
    EXPECT_NE(handle, 0);
    handles.insert(handle);
    peers.push_back(server.accept());
  }
  EXPECT_EQ(handles.size(), 3u);
  const int unknown = *handles.rbegin() + 1000;
  api.close(unknown);
  EXPECT_FALSE(api.call(unknown, "x", -1));
  const int first = *handles.begin();
  api.close(first);
  EXPECT_FALSE(api.call(first, "x", -1));
  for (int handle : handles) api.close(handle);
  for (auto& peer : peers) EXPECT_TRUE(test::closedWithoutAnswer(peer.get()));
}

TEST_F(PipeClientTest, ServerApiMakesAndDestroysServers) {
  const PipeServerApi& api = pipeServerApi();
  IPipeSvr* server = api.create();
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(server->start(name_));
  EXPECT_TRUE(test::rawConnect(name_));
  api.destroy(server);  // stops it: the name is free again
  EXPECT_FALSE(test::rawConnect(name_));
  api.destroy(nullptr);
}

}  // namespace
}  // namespace zenko
