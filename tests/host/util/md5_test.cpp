#include "host/util/md5.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using test::TempDir;
using test::writeFile;

std::string digestText(std::string_view data) {
  KMD5 md5;
  md5.update(data.data(), data.size());
  return md5Hex(md5.finish());
}

TEST(Md5, Rfc1321Suite) {
  const struct {
    const char* input;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(digestText(c.input), c.hex) << '"' << c.input << '"';
}

TEST(Md5, PiecewiseUpdatesAndReuseGiveTheSameDigest) {
  const std::string data(1000, 'q');
  const std::string whole = digestText(data);
  KMD5 md5;
  for (std::size_t step : {1u, 3u, 63u, 64u, 65u, 255u}) {
    for (std::size_t at = 0; at < data.size(); at += step) {
      md5.update(data.data() + at, std::min(step, data.size() - at));
    }
    EXPECT_EQ(md5Hex(md5.finish()), whole) << "pieces of " << step;
    EXPECT_EQ(md5Hex(md5.lastDigest()), whole);
  }
}

// Contents whose lengths sit around the 64-byte block, the 56-byte padding
// limit and the 64 KiB read size; digests from an independent MD5.
TEST(Md5, FilesOfAwkwardLengths) {
  const struct {
    std::size_t length;
    const char* hex;
  } cases[] = {
      {1, "89e74e640b8c46257a29de0616794d5d"},      {55, "c9e512626618c9980ef21a96597af94c"},
      {56, "ecde7caa08e9f5657c863df107cac60a"},     {57, "b17b1a018dd6a4d1edda8aca15f17846"},
      {63, "2f0301069e1c40af7f6c8f843b1b13f2"},     {64, "b6bf87c24b1bc334e2541387a92b981b"},
      {65, "f168246f08b6134d66bd2a10343fa9f1"},     {119, "d5dc3d8264de3aa24dee105910ee27fe"},
      {120, "bcc139b3848923904860d1eefd6e5923"},    {255, "386e25b53c06ea1baeedfe1a98fad030"},
      {256, "fa38300ddda3160b19b8daa005c7cdb8"},    {65535, "457c4b265a54d8d085df00039cbc4b02"},
      {65536, "f19c01fa0371e3c9070b45a85c696c48"},  {65537, "4a350bec80793ccdb466fb6d631ff062"},
      {200003, "34e8ef7b830bdb39833868ad874e008a"},
  };
  TempDir tmp;
  KMD5 md5;  // one object for every file
  for (const auto& c : cases) {
    std::string content(c.length, '\0');
    for (std::size_t i = 0; i < c.length; ++i) content[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    const auto path = tmp / ("f" + std::to_string(c.length));
    writeFile(path, content);
    const auto digest = md5.digestFile(path);
    ASSERT_TRUE(digest.has_value()) << c.length;
    EXPECT_EQ(md5Hex(*digest), c.hex) << c.length;
    EXPECT_EQ(fileMd5Hex(path), c.hex) << c.length;
  }
}

TEST(Md5, EmptyFileAndUnreadablePaths) {
  TempDir tmp;
  writeFile(tmp / "empty", "");
  EXPECT_EQ(fileMd5Hex(tmp / "empty"), "d41d8cd98f00b204e9800998ecf8427e");
  KMD5 md5;
  EXPECT_FALSE(md5.digestFile(tmp / "missing").has_value());
  EXPECT_EQ(fileMd5Hex(tmp / "missing"), "");
  EXPECT_EQ(fileMd5Hex(tmp.path()), "") << "a folder has no digest";
}

TEST(Md5, HexTextShape) {
  EXPECT_TRUE(isMd5Hex("d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_TRUE(isMd5Hex("D41D8CD98F00B204E9800998ECF8427E"));
  for (const char* bad : {"", "d41d8cd98f00b204e9800998ecf8427", "d41d8cd98f00b204e9800998ecf8427e0",
                          "g41d8cd98f00b204e9800998ecf8427e", "d41d8cd98f00b204 9800998ecf8427e"}) {
    EXPECT_FALSE(isMd5Hex(bad)) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace zenko
