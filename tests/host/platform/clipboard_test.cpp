#include "host/platform/clipboard.h"

#include <gtest/gtest.h>

namespace zenko {
namespace {

TEST(PathsFromUriList, DecodesFileUrisAndSkipsComments) {
  const std::string list =
      "# copied by a file manager\r\n"
      "file:///home/u/my%20picture%2Epng\r\n"
      "file://localhost/tmp/a%\r\n"
      "\r\n"
      "http://example.invalid/b.png\n"
      "file:///100%25.png";
  EXPECT_EQ(pathsFromUriList(list), (std::vector<std::string>{"/home/u/my picture.png", "/tmp/a%",
                                                              "http://example.invalid/b.png", "/100%.png"}));
  EXPECT_TRUE(pathsFromUriList("").empty());
  EXPECT_TRUE(pathsFromUriList("# only a comment\n").empty());
}

}  // namespace
}  // namespace zenko
