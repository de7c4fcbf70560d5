#include "tools/share_memory_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "host/ipc/rw_file_lock.h"
#include "host/ipc/shared_image_reader.h"
#include "tests/host/ipc/forked_child.h"
#include "tests/host/ipc/private_runtime.h"

namespace zenko {
namespace {

using ShareMemoryDll::Buffer;
using ShareMemoryDll::CShareMemoryCallback;
using ShareMemoryDll::ShareMemoryRead;
using ShareMemoryDll::ShareMemoryWrite;

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

class ShareMemoryWriteTest : public ::testing::Test {
 protected:
  ~ShareMemoryWriteTest() override { ShareMemoryWrite(id_).remove(); }

  test::PrivateRuntime runtime_;
  const std::string id_ = test::uniqueShareId("write");
};

TEST_F(ShareMemoryWriteTest, BlockWrittenByAnotherProcessIsCopiedByteForByte) {
  // An image of 97 x 61 BGR pixels in rows of 300 bytes (9 bytes of padding).
  constexpr int kWidth = 97, kHeight = 61, kStep = 300;
  const std::vector<std::uint8_t> pixels = randomBytes(kStep * kHeight, 5);
  test::ForkedChild parent(
      [&](test::ForkedChild&) { return ShareMemoryWrite(id_).write(pixels.data(), pixels.size()) ? 0 : 1; });
  ASSERT_EQ(parent.wait(), 0);

  ShareMemoryRead block(id_);
  ASSERT_TRUE(block.isOpen());
  CShareMemoryCallback allocator;
  Buffer copy;
  ASSERT_EQ(block.read(copy, allocator), pixels.size());
  EXPECT_EQ(std::vector<std::uint8_t>(copy.get(), copy.get() + pixels.size()), pixels);

  const nlohmann::json request = {
      {"cvtype", 16}, {"width", kWidth}, {"height", kHeight}, {"step", kStep}, {"shareid", id_}};
  const std::optional<ServImageMat> image = readSharedImage(request);
  ASSERT_TRUE(image);
  EXPECT_EQ(std::vector<std::uint8_t>(image->mat().data, image->mat().data + pixels.size()), pixels);
}

TEST_F(ShareMemoryWriteTest, HeaderFollowsTheContract) {
  const std::vector<std::uint8_t> payload = randomBytes(1000, 7);
  ShareMemoryWrite writer(id_);
  ASSERT_TRUE(writer.write(payload.data(), payload.size()));

  const int fd = shm_open(("/ShareMemoryMap-" + id_).c_str(), O_RDONLY | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(st.st_size, 32 + 1000);
  std::vector<std::uint8_t> raw(32 + 1000);
  ASSERT_EQ(pread(fd, raw.data(), raw.size(), 0), static_cast<ssize_t>(raw.size()));
  close(fd);
  const std::vector<std::uint8_t> expectedHeader = {0, 0, 0, 0, 32, 0, 0, 0, 0xe8, 0x03, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 0,  0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(raw.begin(), raw.begin() + 32), expectedHeader);
  EXPECT_EQ(std::vector<std::uint8_t>(raw.begin() + 32, raw.end()), payload);
}

TEST_F(ShareMemoryWriteTest, RewritingResizesTheBlock) {
  ShareMemoryWrite writer(id_);
  const std::vector<std::uint8_t> big = randomBytes(5000, 1), small = randomBytes(10, 2);
  CShareMemoryCallback allocator;
  Buffer copy;
  ASSERT_TRUE(writer.write(big.data(), big.size()));
  EXPECT_EQ(ShareMemoryRead(id_).read(copy, allocator), big.size());
  ASSERT_TRUE(writer.write(small.data(), small.size()));
  ASSERT_EQ(ShareMemoryRead(id_).read(copy, allocator), small.size());
  EXPECT_EQ(std::vector<std::uint8_t>(copy.get(), copy.get() + small.size()), small);
  ASSERT_TRUE(writer.write(nullptr, 0));
  EXPECT_EQ(ShareMemoryRead(id_).read(copy, allocator), 0u);

  EXPECT_FALSE(writer.write(big.data(), std::size_t(INT32_MAX) + 1)) << "beyond the header's field";
  EXPECT_TRUE(writer.remove());
  EXPECT_FALSE(ShareMemoryRead(id_).isOpen());
}

TEST_F(ShareMemoryWriteTest, WriterWaitsForAReaderInAnotherProcess) {
  const std::vector<std::uint8_t> first = randomBytes(64, 3), second = randomBytes(64, 4);
  ShareMemoryWrite writer(id_);
  ASSERT_TRUE(writer.write(first.data(), first.size()));
  test::ForkedChild reader([&](test::ForkedChild& self) {
    RwFileLock lock(true, ShareMemoryRead(id_).lockBaseName());
    if (!lock.lock()) return 1;
    self.tell('L');
    usleep(100 * 1000);
    // The parent's write is waiting meanwhile: the block is unchanged.
    const SharedMemoryBlock block = SharedMemoryBlock::openReadOnly("ShareMemoryMap-" + id_, 32);
    std::vector<std::uint8_t> seen(first.size());
    if (block.currentSize() != 32 + first.size() || !block.readAt(32, seen.data(), seen.size()) || seen != first) {
      return 2;
    }
    lock.unlock();
    return 0;
  });
  ASSERT_EQ(reader.awaitMessage(2000), 'L');
  ASSERT_TRUE(writer.write(second.data(), second.size()));
  EXPECT_EQ(reader.wait(), 0) << "the block changed under the reader's lock";
  CShareMemoryCallback allocator;
  Buffer copy;
  ASSERT_EQ(ShareMemoryRead(id_).read(copy, allocator), second.size());
  EXPECT_EQ(std::vector<std::uint8_t>(copy.get(), copy.get() + second.size()), second);
}

TEST_F(ShareMemoryWriteTest, BlockOfAnotherOwnerIsNotWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a block away";
  const int fd = shm_open(("/ShareMemoryMap-" + id_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  close(fd);
  const std::uint8_t byte = 1;
  EXPECT_FALSE(ShareMemoryWrite(id_).write(&byte, 1));
}

}  // namespace
}  // namespace zenko
