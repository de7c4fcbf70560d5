#include "host/ipc/pipe_frame.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <thread>

#include "host/platform/unique_fd.h"
#include "tests/host/ipc/raw_peer.h"

namespace zenko {
namespace {

// Both ends non-blocking, as the transport keeps its sockets.
struct SocketPair {
  SocketPair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
    reader.reset(fds[0]);
    writer.reset(fds[1]);
  }
  UniqueFd reader, writer;
};

std::size_t bytesWaiting(int fd) {
  char buffer[64];
  const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_PEEK);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

TEST(PipeFrameTest, LengthsOutsideTheLimitsEndTheFrameUnread) {
  struct Case {
    std::uint32_t length;
    const char* what;
  };
  for (const Case& c : {Case{0, "empty frame"}, Case{PipeFrame::kMaxLength + 1, "one byte over the limit"},
                        Case{0xffffffffu, "largest length"}}) {
    SocketPair pair;
    ASSERT_TRUE(test::sendBytes(pair.writer.get(), test::frameHeader(c.length) + "payload"));
    std::string payload;
    EXPECT_FALSE(readFrame(pair.reader.get(), {}, payload)) << c.what;
    EXPECT_LT(payload.capacity(), 1000u) << c.what << ": nothing may be allocated";
    EXPECT_EQ(bytesWaiting(pair.reader.get()), 7u) << c.what << ": the payload must stay unread";
  }
}

TEST(PipeFrameTest, WriterRefusesEmptyAndOversizedPayloads) {
  SocketPair pair;
  EXPECT_FALSE(writeFrame(pair.writer.get(), {}, ""));
  const std::string oversized(PipeFrame::kMaxLength + 1, 'x');
  EXPECT_FALSE(writeFrame(pair.writer.get(), {}, oversized));
  EXPECT_EQ(bytesWaiting(pair.reader.get()), 0u);
}

TEST(PipeFrameTest, LargestFrameCrossesInBothDirections) {
  SocketPair pair;
  std::string sent(PipeFrame::kMaxLength, 'a');
  sent.back() = 'z';
  bool written = false;
  std::thread writer([&] { written = writeFrame(pair.writer.get(), {}, sent); });
  std::string received;
  EXPECT_TRUE(readFrame(pair.reader.get(), {}, received));
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(received == sent);
  EXPECT_EQ(received.c_str()[received.size()], '\0');
}

TEST(PipeFrameTest, PayloadKeepsNulBytesAndArrivesInPieces) {
  SocketPair pair;
  const std::string payload("a\0b\0c", 5);
  const std::string bytes = test::frame(payload);
  std::thread writer([&] {
    // The length bytes one at a time, then the payload in two writes.
    for (std::size_t i = 0; i < bytes.size(); i += (i < 4 ? 1 : 3)) {
      test::sendBytes(pair.writer.get(), bytes.substr(i, i < 4 ? 1 : 3));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::string received;
  EXPECT_TRUE(readFrame(pair.reader.get(), {}, received));
  writer.join();
  EXPECT_EQ(received, payload);
}

TEST(PipeFrameTest, PeerClosingMidPayloadFailsTheRead) {
  SocketPair pair;
  ASSERT_TRUE(test::sendBytes(pair.writer.get(), test::frameHeader(10) + "abc"));
  pair.writer.reset();
  std::string payload;
  EXPECT_FALSE(readFrame(pair.reader.get(), {}, payload));
}

TEST(PipeFrameTest, ABudgetIsChargedAsBytesArriveAndBoundsWhatOneReadMayHold) {
  FrameBudget budget(200 * 1024);
  SocketPair pair;
  const std::string payload(150 * 1024, 'p');
  std::thread writer([&] { EXPECT_TRUE(test::sendBytes(pair.writer.get(), test::frame(payload))); });
  std::string received;
  {
    FrameCharge charge(&budget);
    EXPECT_TRUE(readFrame(pair.reader.get(), {}, received, &charge));
    EXPECT_EQ(received, payload);
    EXPECT_EQ(budget.used(), payload.size()) << "what the buffer holds, not more";
  }
  writer.join();
  EXPECT_EQ(budget.used(), 0u) << "given back with the charge";

  // Another reader holds 100 KiB: a frame beyond what is left fails its read.
  FrameCharge holding(&budget);
  ASSERT_TRUE(holding.growTo(100 * 1024));
  SocketPair second;
  writer = std::thread([&] { test::sendBytes(second.writer.get(), test::frame(payload)); });
  FrameCharge charge(&budget);
  EXPECT_FALSE(readFrame(second.reader.get(), {}, received, &charge));
  second.reader.reset();
  writer.join();
  EXPECT_TRUE(received.empty());
  charge.release();
  EXPECT_EQ(budget.used(), 100u * 1024);
}

TEST(PipeFrameTest, CancelAndTimeoutEndAWaitingRead) {
  SocketPair pair;
  int cancel[2];
  ASSERT_EQ(pipe2(cancel, O_CLOEXEC), 0);
  UniqueFd cancelRead(cancel[0]), cancelWrite(cancel[1]);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(write(cancelWrite.get(), "x", 1), 1);
  });
  const int cancelFds[] = {cancelRead.get()};
  std::string payload;
  EXPECT_FALSE(readFrame(pair.reader.get(), {cancelFds, -1}, payload));
  canceller.join();

  EXPECT_FALSE(readFrame(pair.reader.get(), {{}, 20}, payload));
}

}  // namespace
}  // namespace zenko
