#include "host/util/text_encoding.h"

#include <gtest/gtest.h>

namespace zenko {
namespace {

TEST(TextEncoding, RoundTripsWellFormedText) {
  const struct {
    const char* utf8;
    std::u16string wide;
  } cases[] = {
      {"", u""},
      {"plain ascii", u"plain ascii"},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", u"\u4E2D\u6587\u5B57"},  // CJK: 3 bytes each
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xF0\x9F\x98\x80 ok", u"\xD83D\xDE00 ok"},  // outside the BMP: a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},        // U+10FFFF, the last code point
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(wideToUtf8(c.wide.c_str()), c.utf8) << c.utf8;
    EXPECT_EQ(acpToWide(c.utf8), c.wide);
    EXPECT_EQ(wideToAcp(c.wide.c_str()), c.utf8);
    EXPECT_EQ(utf8ToAcp(c.utf8), c.utf8);
  }
}

TEST(TextEncoding, MalformedUtf8BecomesReplacementCharacters) {
  const struct {
    const char* utf8;
    std::u16string wide;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFD"
       "b"},  // byte that never starts a character
      {"a\x80"
       "b",
       u"a\uFFFD"
       "b"},                                              // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong '/'
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE4\xB8"
       "x",
       u"\uFFFD"
       "x"},                    // truncated: the next character survives
      {"\xE4\xB8", u"\uFFFD"},  // truncated at the end of the text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.utf8;
    EXPECT_FALSE(isWellFormedUtf8(c.utf8)) << c.utf8;
  }
  EXPECT_EQ(utf8ToAcp("a\xFF"), "a\xEF\xBF\xBD") << "the ANSI form is well-formed UTF-8";
}

TEST(TextEncoding, WellFormedUtf8IsRecognisedWholly) {
  for (const std::string text : {"", "plain", "\xE9\xA6\x99\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF"}) {
    EXPECT_TRUE(isWellFormedUtf8(text)) << text;
  }
  EXPECT_TRUE(isWellFormedUtf8(std::string("a\0b", 3))) << "U+0000 is a character";
  EXPECT_FALSE(isWellFormedUtf8(std::string("a\0\xFF", 3))) << "checked past an embedded NUL";
}

TEST(TextEncoding, LoneSurrogatesBecomeReplacementCharacters) {
  const std::u16string cases[] = {u"\xD800", u"x\xDC00y",
                                  u"\xD83D"
                                  "a",
                                  u"\xDE00\xD83D"};
  const char* expected[] = {"\xEF\xBF\xBD", "x\xEF\xBF\xBDy",
                            "\xEF\xBF\xBD"
                            "a",
                            "\xEF\xBF\xBD\xEF\xBF\xBD"};
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(wideToUtf8(cases[i].c_str()), expected[i]);
}

TEST(TextEncoding, NoInputAndUnknownCodePagesGiveEmptyText) {
  EXPECT_EQ(acpToWide(nullptr), u"");
  EXPECT_EQ(utf8ToWide(nullptr), u"");
  EXPECT_EQ(utf8ToWideOrEmpty(nullptr), u"");
  EXPECT_EQ(wideToUtf8(nullptr), "");
  EXPECT_EQ(wideToAcpOrEmpty(nullptr), "");
  EXPECT_EQ(utf8ToAcp(nullptr), "");
  EXPECT_EQ(codePageToWide("abc", 1252), u"");
  EXPECT_EQ(wideToCodePage(u"abc", 936), "");
  EXPECT_EQ(codePageToWide("abc", CP_UTF8), u"abc");
}

}  // namespace
}  // namespace zenko
