#include "host/ipc/my_pipe_remote_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "host/ipc/client_watch.h"
#include "host/ipc/pipe_frame.h"
#include "tests/host/ipc/raw_peer.h"
#include "tests/host/ipc/test_service.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using namespace std::chrono_literals;

const std::string kHello = "{\n    \"data\": null,\n    \"func\": 0\n}";

class MyPipeRemoteClientTest : public ::testing::Test {
 protected:
  void SetUp() override { test::useRuntimeFolder(dir_.path()); }

  // One request on a fresh connection to the own pipe.
  std::optional<std::string> askOwnPipe(const std::string& request) {
    UniqueFd fd = test::rawConnect(ownName_);
    if (!fd || !test::sendBytes(fd.get(), test::frame(request))) return std::nullopt;
    return test::readReply(fd.get());
  }

  test::TempDir dir_;
  std::string parentName_ = test::uniquePipeName("parent");
  std::string ownName_ = test::uniquePipeName("own");
  test::FakeEngine engine_;
  test::TestService service_{&engine_};
};

TEST_F(MyPipeRemoteClientTest, HelloGoesOnceAfterTheOwnPipeServes) {
  test::ManualServer parent(parentName_);
  UniqueFd link;
  std::string hello;
  std::optional<std::string> answeredBeforeReply;
  std::thread parentThread([&] {
    link = parent.accept();
    ASSERT_TRUE(readFrame(link.get(), {}, hello));
    // The own pipe already answers when the hello arrives.
    answeredBeforeReply = askOwnPipe(R"({"func": 99})");
    ASSERT_TRUE(writeFrame(link.get(), {}, "{\"code\": 100}"));
  });
  auto pipes = std::make_unique<MyPipeRemoteClient>(parentName_, ownName_, &service_);
  parentThread.join();
  EXPECT_EQ(hello, kHello);
  EXPECT_EQ(hello.size(), 35u);
  EXPECT_EQ(answeredBeforeReply, "null");

  EXPECT_EQ(askOwnPipe(R"({"func": 1, "data": {"pid": 42}})"),
            "{\n    \"code\": 100,\n    \"content\": {\n        \"note\": \"warm\"\n    },\n    \"version\": 5\n}");
  EXPECT_EQ(askOwnPipe(R"({"func": 3})"), "{\n    \"code\": 100,\n    \"content\": null\n}");
  ClientWatch(service_);  // returns: stop was requested
  EXPECT_EQ(service_.clientPids(), std::vector<std::uint32_t>{42});

  char byte;
  EXPECT_EQ(recv(link.get(), &byte, 1, MSG_DONTWAIT), -1) << "only one message goes to the parent";
  pipes.reset();
  EXPECT_TRUE(test::closedWithoutAnswer(link.get()));
  EXPECT_FALSE(test::rawConnect(ownName_));
}

TEST_F(MyPipeRemoteClientTest, ParentThatNeverAnswersIsGivenUp) {
  test::ManualServer parent(parentName_);
  MyPipeRemoteClient pipes(parentName_, ownName_, &service_, 200);
  UniqueFd link = parent.accept();
  std::string hello;
  ASSERT_TRUE(readFrame(link.get(), {}, hello));
  EXPECT_EQ(hello, kHello);
  // The connection was closed, so no late answer can be taken for another.
  EXPECT_TRUE(test::closedWithoutAnswer(link.get()));
  EXPECT_EQ(askOwnPipe(R"({"func": 3})"), "{\n    \"code\": 100,\n    \"content\": null\n}");
}

TEST_F(MyPipeRemoteClientTest, WithoutAParentTheOwnPipeIsServed) {
  MyPipeRemoteClient pipes(parentName_, ownName_, &service_);
  EXPECT_EQ(askOwnPipe("[1, 2]"), "null");
}

}  // namespace
}  // namespace zenko
