#include "host/util/base64.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zenko {
namespace {

TEST(Base64Decode, AlphabetsAndPadding) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYg", "foob"},  // the same two characters alone
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmE", "fooba"},
      {"Zm9vYg..", "foob"},  // '.' pads like '='
      {"Zm.=", "f"},         // third character '.' gives one byte
      {"Zg==Zg==", "ff"},    // padding ends only its own group
      {"+/+/", "\xfb\xff\xbf"},
      {"-_-_", "\xfb\xff\xbf"},  // URL-safe alphabet decodes identically
      {"+_-/", "\xfb\xff\xbf"},  // both mixed in one text
      {"Zg=x", "f"},             // the fourth character is not looked at after padding
  };
  for (const auto& c : cases) EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64Decode, Errors) {
  for (const char* bad : {"Zm9v YmFy", "Zm9v\nYmFy", "Zm*v", "=m9v", "Z=9v", "Zm9!"}) {
    try {
      base64Decode(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Input is not valid base64-encoded data.") << bad;
    }
  }
  EXPECT_THROW(base64Decode("Z"), std::out_of_range);
  EXPECT_THROW(base64Decode("Zm9vY"), std::out_of_range);
}

}  // namespace
}  // namespace zenko
