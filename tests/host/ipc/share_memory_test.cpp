#include "host/ipc/share_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <optional>
#include <thread>

#include "host/ipc/rw_file_lock.h"
#include "tests/host/ipc/block_fixture.h"
#include "tests/host/ipc/forked_child.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using ShareMemoryDll::Buffer;
using ShareMemoryDll::ShareMemoryRead;

// The reader's allocations, counted, so that every path can be checked for
// what it allocated and gave back.
class CountingAllocator : public ShareMemoryDll::IShareMemoryInterface {
 public:
  char* alloc(std::size_t length) override {
    ++allocs;
    return inner_.alloc(length);
  }
  void free(char* buffer) override {
    ++frees;
    inner_.free(buffer);
  }
  int allocs = 0;
  int frees = 0;

 private:
  ShareMemoryDll::CShareMemoryCallback inner_;
};

using ShareMemoryReadTest = test::BlockFixture;

TEST_F(ShareMemoryReadTest, HeaderDecidesWhatIsCopied) {
  struct Case {
    const char* name;
    std::size_t blockSize;
    std::uint32_t headerSize;
    std::int32_t length;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"payload fills the block", 32 + 100, 32, 100, 100},
      {"payload shorter than the block", 32 + 100, 32, 40, 40},
      {"zero length", 32 + 16, 32, 0, 0},
      {"header only", 32, 32, 0, 0},
      {"header size 0", 32 + 100, 0, 100, std::nullopt},
      {"header size 31", 32 + 100, 31, 100, std::nullopt},
      {"header size 33", 32 + 100, 33, 100, std::nullopt},
      {"negative length", 32 + 100, 32, -1, std::nullopt},
      {"most negative length", 32 + 100, 32, INT32_MIN, std::nullopt},
      {"length one past the block", 32 + 100, 32, 101, std::nullopt},
      {"largest length", 32 + 100, 32, INT32_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string id = test::uniqueShareId("header");
    makeBlock(id, c.blockSize, c.headerSize, c.length);
    ShareMemoryRead block(id);
    ASSERT_TRUE(block.isOpen()) << c.name;
    CountingAllocator allocator;
    {
      Buffer copy;
      const std::optional<std::size_t> length = block.read(copy, allocator);
      ASSERT_EQ(length, c.expected) << c.name;
      if (!length) {
        EXPECT_FALSE(copy) << c.name;
        EXPECT_EQ(allocator.allocs, 0) << c.name;
        continue;
      }
      ASSERT_TRUE(copy) << c.name;
      for (std::size_t i = 0; i < *length; ++i) {
        ASSERT_EQ(static_cast<std::uint8_t>(copy[i]), test::patternByte(i)) << c.name << " byte " << i;
      }
      EXPECT_EQ(copy[*length], '\0') << c.name << ": NUL after the payload";
    }
    EXPECT_EQ(allocator.allocs, 1) << c.name;
    EXPECT_EQ(allocator.frees, 1) << c.name << ": the copy goes back to its allocator";
  }
}

TEST_F(ShareMemoryReadTest, BlocksThatCannotBeReadSafelyAreNotOpened) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  for (const Case& c : {Case{"empty", 0}, Case{"10 bytes", 10}, Case{"31 bytes", 31}}) {
    const std::string id = test::uniqueShareId("tiny");
    makeBlock(id, c.size, 32, 0);
    ShareMemoryRead block(id);
    EXPECT_FALSE(block.isOpen()) << c.name;
    CountingAllocator allocator;
    Buffer copy;
    EXPECT_FALSE(block.read(copy, allocator)) << c.name;
    EXPECT_EQ(allocator.allocs, 0);
  }
  for (const char* id : {"", "a/b", "missing-block-of-no-one"}) {
    EXPECT_FALSE(ShareMemoryRead(id).isOpen()) << '"' << id << '"';
  }
  EXPECT_FALSE(ShareMemoryRead(std::string("nul\0id", 6)).isOpen());
}

TEST_F(ShareMemoryReadTest, BlockOfAnotherOwnerIsNotOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a block away";
  const std::string id = test::uniqueShareId("owner");
  makeBlock(id, 16);
  const int fd = shm_open(("/ShareMemoryMap-" + id).c_str(), O_RDWR | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  close(fd);
  EXPECT_FALSE(ShareMemoryRead(id).isOpen());
}

TEST_F(ShareMemoryReadTest, BlockShrunkAfterMappingIsReadWithoutFault) {
  const std::string id = test::uniqueShareId("shrink");
  SharedMemoryBlock writer = makeBlock(id, 8192);
  ShareMemoryRead block(id);  // maps all 32 + 8192 bytes
  ASSERT_TRUE(block.isOpen());
  CountingAllocator allocator;
  Buffer copy;

  // Still announces 8192 bytes but only 100 remain: refused, not faulted on.
  ASSERT_TRUE(writer.resize(32 + 100));
  EXPECT_FALSE(block.read(copy, allocator));

  // A consistent smaller payload is read in full.
  writer.writableData()[8] = 100;
  writer.writableData()[9] = 0;
  EXPECT_EQ(block.read(copy, allocator), 100u);

  ASSERT_TRUE(writer.resize(20));  // less than a header
  EXPECT_FALSE(block.read(copy, allocator));
}

TEST_F(ShareMemoryReadTest, BlockTruncatedDuringTheCopyFailsTheReadAndTheReaderLives) {
  // Another process shrinks and regrows the block without taking the lock,
  // as fast as it can, while a child process copies it again and again.
  const std::string id = test::uniqueShareId("race");
  constexpr std::size_t kPayload = 32 << 20;
  makeBlock(id, kPayload);
  const int fd = shm_open(("/ShareMemoryMap-" + id).c_str(), O_RDWR | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  test::ForkedChild reader([&](test::ForkedChild&) {
    ShareMemoryDll::CShareMemoryCallback allocator;
    for (int i = 0; i < 60; ++i) {
      Buffer copy;
      ShareMemoryRead(id).read(copy, allocator);
    }
    return 0;
  });
  ASSERT_TRUE(reader.started());
  std::atomic<bool> done{false};
  std::thread truncator([&] {
    // The header's page stays, so every regrown block announces its payload.
    while (!done) {
      if (ftruncate(fd, 4096) != 0 || ftruncate(fd, 32 + kPayload) != 0) break;
    }
  });
  const int exitCode = reader.wait();
  done = true;
  truncator.join();
  close(fd);
  EXPECT_EQ(exitCode, 0) << "the reader died (SIGBUS) instead of failing the read";
}

TEST_F(ShareMemoryReadTest, AFifoAtALockPathFailsTheReadInsteadOfHoldingIt) {
  for (const bool atWriterPath : {true, false}) {
    const std::string id = test::uniqueShareId("fifo");
    makeBlock(id, 16);
    ShareMemoryRead block(id);
    ASSERT_TRUE(block.isOpen());
    const RwFileLock lock(true, block.lockBaseName());
    ASSERT_EQ(mkfifo((atWriterPath ? lock.writerPath() : lock.readerWriterPath()).c_str(), 0600), 0);
    // In a child, so that an open waiting for a writer cannot hold up the test.
    test::ForkedChild reader([&](test::ForkedChild& self) {
      CountingAllocator allocator;
      Buffer copy;
      self.tell(block.read(copy, allocator) ? 'R' : 'F');
      return 0;
    });
    EXPECT_EQ(reader.awaitMessage(5000), 'F') << (atWriterPath ? ".wlc" : ".rlc");
  }
}

TEST_F(ShareMemoryReadTest, LockFileErrorFailsTheRead) {
  const std::string id = test::uniqueShareId("lockerr");
  makeBlock(id, 16);
  ShareMemoryRead block(id);
  ASSERT_TRUE(block.isOpen());
  const RwFileLock lock(true, block.lockBaseName());
  fs::create_directory(lock.readerWriterPath());  // cannot be opened as a file
  CountingAllocator allocator;
  Buffer copy;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(block.read(copy, allocator));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot create a reader/writer lock file"), std::string::npos);
  EXPECT_EQ(allocator.allocs, 0);
}

}  // namespace
}  // namespace zenko
