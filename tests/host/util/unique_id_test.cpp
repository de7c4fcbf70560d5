#include "host/util/unique_id.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "host/util/clock.h"

namespace zenko {
namespace {

TEST(UniqueId, HasTheFormatAndVersionBits) {
  // Upper-case groups but the third, which carries the version nibble 4; the
  // fourth starts with the variant bits 10.
  const std::regex format("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9a-f]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = newUuidString();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, format)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Clock, NeverGoesBackwards) {
  double last = nowMs();
  for (int i = 0; i < 1000; ++i) {
    const double now = nowMs();
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace zenko
