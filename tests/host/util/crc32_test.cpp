#include "host/util/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace zenko {
namespace {

TEST(Crc32, StandardCheckValueWholeAndChained) {
  const std::string data = "123456789";
  EXPECT_EQ(crc32(0, data.data(), data.size()), 0xCBF43926u);
  for (std::size_t split = 0; split <= data.size(); ++split) {
    const std::uint32_t first = crc32(0, data.data(), split);
    EXPECT_EQ(crc32(first, data.data() + split, data.size() - split), 0xCBF43926u) << split;
  }
}

TEST(Crc32, KnownValuesAcrossTheEightByteSteps) {
  const struct {
    std::string data;
    std::uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
  };
  for (const auto& c : cases) EXPECT_EQ(crc32(0, c.data.data(), c.data.size()), c.crc) << c.data;
}

TEST(Crc32, NullBufferGivesZero) {
  EXPECT_EQ(crc32OrZero(0x1234u, nullptr, 5), 0u);
  EXPECT_EQ(crc32OrZero(0, "123456789", 9), 0xCBF43926u);
}

}  // namespace
}  // namespace zenko
