#include "host/archive/relative_name.h"

#include <gtest/gtest.h>

namespace zenko {
namespace {

TEST(RelativeName, SplitsInsideNamesAndRefusesEscapes) {
  using Parts = std::vector<std::string>;
  const struct {
    const char* name;
    std::optional<Parts> parts;
  } cases[] = {
      {"det.bin", Parts{"det.bin"}},
      {"sub/deeper/keys.txt", Parts{"sub", "deeper", "keys.txt"}},
      {"sub\\keys.txt", Parts{"sub", "keys.txt"}},
      {"./a//b/", Parts{"a", "b"}},
      {"a..b.bin", Parts{"a..b.bin"}},
      {"...", Parts{"..."}},
      {"", std::nullopt},
      {".", std::nullopt},
      {"/", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\evil", std::nullopt},
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"a/../b", std::nullopt},
      {"a\\..\\..\\b", std::nullopt},
      {"a/..", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitRelativeName(c.name), c.parts) << '"' << c.name << '"';
    EXPECT_EQ(isSafeRelativeName(c.name), c.parts.has_value()) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace zenko
