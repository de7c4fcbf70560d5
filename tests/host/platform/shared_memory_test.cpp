#include "host/platform/shared_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace zenko {
namespace {

class SharedMemoryTest : public ::testing::Test {
 protected:
  ~SharedMemoryTest() override { SharedMemoryBlock::remove(name_); }
  const std::string name_ = "zenko-test-shm-" + std::to_string(getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(SharedMemoryTest, NamesAreSingleFileNames) {
  EXPECT_TRUE(SharedMemoryBlock::isValidName("ShareMemoryMap-C:\\x y"));
  EXPECT_TRUE(SharedMemoryBlock::isValidName(std::string(254, 'n')));
  for (const std::string& bad : {std::string(), std::string("a/b"), std::string("a\0b", 3), std::string(255, 'n')}) {
    EXPECT_FALSE(SharedMemoryBlock::isValidName(bad)) << bad.size();
    std::string error;
    EXPECT_FALSE(SharedMemoryBlock::openReadOnly(bad, 0, &error).isOpen());
    EXPECT_NE(error.find("invalid name"), std::string::npos);
    EXPECT_FALSE(SharedMemoryBlock::openWritable(bad).isOpen());
  }
}

TEST_F(SharedMemoryTest, ReaderSeesWhatTheWriterWritesAndNothingBeyondTheBlockAsItIsNow) {
  SharedMemoryBlock writer = SharedMemoryBlock::openWritable(name_);
  ASSERT_TRUE(writer.isOpen());
  ASSERT_TRUE(writer.resize(4096 * 3));
  std::memcpy(writer.writableData(), "hello", 5);

  std::string error;
  EXPECT_FALSE(SharedMemoryBlock::openReadOnly(name_, 4096 * 3 + 1, &error).isOpen());
  EXPECT_NE(error.find("smaller"), std::string::npos) << error;

  SharedMemoryBlock reader = SharedMemoryBlock::openReadOnly(name_, 32);
  ASSERT_TRUE(reader.isOpen());
  EXPECT_EQ(reader.writableData(), nullptr);
  EXPECT_EQ(reader.currentSize(), 4096u * 3);
  char read[5] = {};
  ASSERT_TRUE(reader.readAt(0, read, 5));
  EXPECT_EQ(std::memcmp(read, "hello", 5), 0);

  ASSERT_TRUE(writer.resize(100));
  EXPECT_EQ(reader.currentSize(), 100u);
  char tail[8];
  EXPECT_TRUE(reader.readAt(92, tail, 8));
  EXPECT_FALSE(reader.readAt(96, tail, 8)) << "a read past the shrunk end fails instead of faulting";

  EXPECT_TRUE(SharedMemoryBlock::remove(name_));
  ASSERT_TRUE(reader.readAt(0, read, 5));
  EXPECT_EQ(std::memcmp(read, "hello", 5), 0) << "an open block outlives its name";
  EXPECT_FALSE(SharedMemoryBlock::openReadOnly(name_, 0, &error).isOpen());
  EXPECT_FALSE(SharedMemoryBlock::remove(name_));
}

}  // namespace
}  // namespace zenko
