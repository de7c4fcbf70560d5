#include "host/util/parse_number.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <utility>

namespace zenko {
namespace {

TEST(ParseLeadingInt, Table) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {"1abc", 1},
      {"abc", 0},
      {"", 0},
      {"-3", -3},
      {"  +7", 7},
      {"99999999999999999999", INT_MAX},
      {"-99999999999999999999", INT_MIN},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLeadingInt(c.text), c.value) << c.text;
  EXPECT_EQ(parseLeadingInt(nullptr), 0);
}

TEST(ParseLeadingFloat, ReadsAsFarAsANumberGoes) {
  const std::pair<const char*, float> cases[] = {
      {"0.25x", 0.25f}, {"  +1.5", 1.5f}, {"-2", -2.0f}, {"abc", 0.0f},
      {"", 0.0f},       {"1e-60", 0.0f},  {".5", 0.5f},  {"0,5", 0.0f},
  };
  for (const auto& [text, value] : cases) EXPECT_FLOAT_EQ(parseLeadingFloat(text), value) << text;
  EXPECT_TRUE(std::isinf(parseLeadingFloat("1e60")));
  EXPECT_EQ(parseLeadingFloat(nullptr), 0.0f);
}

}  // namespace
}  // namespace zenko
