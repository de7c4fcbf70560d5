#pragma once
// Raw shared-memory blocks for reader tests: any size, any header fields,
// a known byte pattern after the header; removed when the test ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/platform/names.h"
#include "host/platform/shared_memory.h"
#include "tests/host/ipc/private_runtime.h"

namespace zenko::test {

// The byte at offset `i` of every test payload.
inline std::uint8_t patternByte(std::size_t i) { return static_cast<std::uint8_t>(i * 31 + 7); }

class BlockFixture : public ::testing::Test {
 protected:
  ~BlockFixture() override {
    for (const std::string& id : made_) SharedMemoryBlock::remove(names::kShareMemoryPrefix + id);
  }

  // Block "ShareMemoryMap-<id>" of `size` bytes; the header fields are
  // written where they fit, the pattern fills the rest.
  SharedMemoryBlock makeBlock(const std::string& id, std::size_t size, std::uint32_t headerSize, std::int32_t length) {
    made_.push_back(id);
    SharedMemoryBlock block = SharedMemoryBlock::openWritable(names::kShareMemoryPrefix + id);
    EXPECT_TRUE(block.isOpen());
    if (size == 0) return block;
    EXPECT_TRUE(block.resize(size));
    std::uint8_t* bytes = block.writableData();
    std::vector<std::uint8_t> header(32, 0);
    for (int i = 0; i < 4; ++i) {
      header[4 + i] = static_cast<std::uint8_t>(headerSize >> (8 * i));
      header[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(length) >> (8 * i));
    }
    std::memcpy(bytes, header.data(), std::min<std::size_t>(size, 32));
    for (std::size_t i = 32; i < size; ++i) bytes[i] = patternByte(i - 32);
    return block;
  }

  // A valid block holding `length` pattern bytes.
  SharedMemoryBlock makeBlock(const std::string& id, std::size_t length) {
    return makeBlock(id, 32 + length, 32, static_cast<std::int32_t>(length));
  }

  PrivateRuntime runtime_;

 private:
  std::vector<std::string> made_;
};

}  // namespace zenko::test
