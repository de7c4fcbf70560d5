#include "host/ipc/json_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zenko {
namespace {

using nlohmann::json;

TEST(JsonNumberTest, Int32Table) {
  struct Case {
    json value;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {3, 3},
      {-7, -7},
      {json(std::int64_t{4294967297}), 1},  // low 32 bits
      {json(std::uint64_t{0xffffffffull}), -1},
      {2.9, 2},
      {-2.9, -2},
      {2147483647.9, 2147483647},
      {-2147483648.5, -2147483647 - 1},
      {2147483648.0, std::nullopt},
      {-2147483649.0, std::nullopt},
      {1e300, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {-std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
      {true, 1},
      {false, 0},
      {"2", std::nullopt},
      {nullptr, std::nullopt},
      {json::array({1}), std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonToInt32(c.value), c.expected) << c.value.dump();
}

TEST(JsonNumberTest, Uint32Table) {
  struct Case {
    json value;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {1234, 1234u},
      {-1, 0xffffffffu},  // an integer keeps its low 32 bits
      {1234.9, 1234u},
      {4294967295.0, 0xffffffffu},
      {4294967296.0, std::nullopt},
      {-0.5, 0u},
      {-1.5, std::nullopt},
      {std::nan(""), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {true, 1u},
      {"1234", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonToUint32(c.value), c.expected) << c.value.dump();
}

}  // namespace
}  // namespace zenko
