#include "host/archive/model_archive_trailer.h"

#include <gtest/gtest.h>

#include "host/util/crc32.h"
#include "tests/host/archive/seven_zip_writer.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using test::TempDir;

TEST(ModelArchiveTrailer, ReadsTheTextItsWordsDescribe) {
  TempDir tmp;
  const auto file = tmp / "a.7z";
  const std::string json = R"({"md5map":{}})";
  test::writeFile(file, "archive bytes");
  test::appendTrailer(file, json);

  const auto trailer = readTrailerWords(file);
  ASSERT_TRUE(trailer.has_value());
  EXPECT_EQ(trailer->length, json.size());
  EXPECT_EQ(trailer->crc, crc32(0, json.data(), json.size()));
  EXPECT_EQ(trailer->fileSize, 13 + json.size() + 12);
  EXPECT_EQ(readTrailerText(file, *trailer), json);
}

TEST(ModelArchiveTrailer, RefusesWhatDoesNotCheck) {
  TempDir tmp;
  const std::string json = R"({"fmap":{}})";
  const std::uint32_t length = static_cast<std::uint32_t>(json.size());
  const std::uint32_t crc = crc32(0, json.data(), json.size());
  const struct {
    const char* what;
    std::uint32_t length, crc, check;
    bool wordsPass;
  } cases[] = {
      {"check word is not length xor crc", length, crc, length ^ crc ^ 1, false},
      {"text fails its crc", length, crc ^ 0x100, length ^ crc ^ 0x100, true},
      {"length beyond the file", 100000, crc, 100000 ^ crc, true},
      // In 32-bit arithmetic length + 12 wraps round to 0 and would pass.
      {"length that wraps a 32-bit sum", 0xFFFFFFF4u, crc, 0xFFFFFFF4u ^ crc, true},
      {"largest length", 0xFFFFFFFFu, crc, 0xFFFFFFFFu ^ crc, true},
  };
  for (const auto& c : cases) {
    const auto file = tmp / "a.7z";
    test::writeFile(file, "archive bytes");
    test::appendTrailerWords(file, json, c.length, c.crc, c.check);
    const auto trailer = readTrailerWords(file);
    ASSERT_EQ(trailer.has_value(), c.wordsPass) << c.what;
    if (trailer) {
      EXPECT_FALSE(readTrailerText(file, *trailer).has_value()) << c.what;
    }
  }

  test::writeFile(tmp / "short", std::string(11, '\0'));
  EXPECT_FALSE(readTrailerWords(tmp / "short").has_value()) << "11 bytes hold no trailer";
  test::writeFile(tmp / "zeros", std::string(12, '\0'));
  const auto empty = readTrailerWords(tmp / "zeros");
  ASSERT_TRUE(empty.has_value()) << "an empty text with crc 0 checks";
  EXPECT_EQ(readTrailerText(tmp / "zeros", *empty), "");
  EXPECT_FALSE(readTrailerWords(tmp / "missing").has_value());
}

}  // namespace
}  // namespace zenko
