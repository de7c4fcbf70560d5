#include "host/platform/local_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "tests/host/platform/other_user.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;

class LocalSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }

  fs::path socketPath(const std::string& name) {
    FolderResult path = pipeSocketPath(name);
    EXPECT_TRUE(path) << path.error;
    return path.path;
  }

  // A socket file that nobody listens on any more, as a crashed server leaves.
  fs::path staleSocket(const std::string& name) {
    const fs::path path = socketPath(name);
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return path;
  }

  test::TempDir dir_;
};

TEST_F(LocalSocketTest, PipeNamesMapIntoThePrivatePipeFolder) {
  const fs::path path = socketPath("parent-1");
  EXPECT_EQ(path, dir_.path() / "zenko" / "pipe" / "parent-1");
  struct stat st {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("a\0b", 3), std::string(200, 'x')}) {
    EXPECT_FALSE(pipeSocketPath(bad)) << "name of " << bad.size() << " bytes: " << bad;
  }
}

TEST_F(LocalSocketTest, ListenerFileIsPrivateAndRemovedAtClose) {
  const fs::path path = socketPath("own");
  LocalListener listener;
  std::string error;
  ASSERT_TRUE(listener.open(path, &error)) << error;
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  listener.close();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(LocalSocketTest, StaleSocketIsReplacedLiveOneRefused) {
  const fs::path path = staleSocket("name");
  LocalListener first;
  std::string error;
  ASSERT_TRUE(first.open(path, &error)) << error;

  LocalListener second;
  EXPECT_FALSE(second.open(path, &error));
  EXPECT_NE(error.find("another server"), std::string::npos) << error;
  // The refused one must not have taken the name away.
  std::string connectError;
  EXPECT_TRUE(connectLocal(path, 1000, &connectError)) << connectError;
}

TEST_F(LocalSocketTest, FileThatIsNotASocketIsKept) {
  const fs::path path = socketPath("plain");
  test::writeFile(path, "data");
  LocalListener listener;
  std::string error;
  EXPECT_FALSE(listener.open(path, &error));
  EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(LocalSocketTest, ConnectFailsAtOnceOnMissingOrRefusingSocket) {
  std::string error;
  EXPECT_FALSE(connectLocal(socketPath("missing"), 1000, &error));
  EXPECT_FALSE(connectLocal(staleSocket("stale"), 1000, &error));
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

TEST_F(LocalSocketTest, ConnectWaitsWhileTheQueueIsFullAndRetries) {
  const fs::path path = socketPath("busy");
  UniqueFd server(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server.get(), 0), 0);
  // Fill the listen queue.
  std::vector<UniqueFd> queued;
  for (;;) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
    queued.push_back(std::move(fd));
  }

  std::atomic<bool> done{false};
  bool connected = false;
  std::thread client([&] {
    std::string error;
    connected = static_cast<bool>(connectLocal(path, 200, &error));
    done = true;
  });
  // Several busy waits of 200 ms pass; the client keeps trying.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(done);
  UniqueFd accepted(accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
  EXPECT_TRUE(accepted);
  client.join();
  EXPECT_TRUE(connected);
}

TEST_F(LocalSocketTest, ClientRefusesServerOfAnotherUser) {
  if (!test::canActAsOtherUser()) GTEST_SKIP() << "needs root to run a server under another uid";
  const fs::path path = socketPath("foreign");
  int ready[2], release[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
  const pid_t child = test::startAsOtherUser([&] {
    LocalListener listener;
    std::string error;
    if (!listener.open(path, &error)) return 1;
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) return 2;
    return read(release[0], &byte, 1) >= 0 ? 0 : 3;
  });
  ASSERT_GT(child, 0);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  std::string error;
  EXPECT_FALSE(connectLocal(path, 1000, &error));
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
  ASSERT_EQ(write(release[1], &byte, 1), 1);
  EXPECT_EQ(test::waitForChild(child), 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace
}  // namespace zenko
