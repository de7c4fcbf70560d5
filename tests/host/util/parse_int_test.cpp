#include "host/util/parse_int.h"

#include <gtest/gtest.h>

#include <climits>

namespace zenko {
namespace {

TEST(ParseLeadingInt, Table) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"0", 0},           {"12", 12},          {"1abc", 1},        {"abc", 0},
      {"", 0},            {"-3", -3},          {"  +7", 7},        {"99999999999999999999", INT_MAX},
      {"-99999999999999999999", INT_MIN}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLeadingInt(c.text), c.value) << c.text;
  EXPECT_EQ(parseLeadingInt(nullptr), 0);
}

}  // namespace
}  // namespace zenko
