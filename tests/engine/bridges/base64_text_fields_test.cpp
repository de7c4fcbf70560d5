/*
 * Checks decodeBase64TextFields, which rewrites a JSON value in place, replacing the strings under
 * the keys one_str_utf8 and single_str_utf8 with their base64-decoded bytes. Unpadded text is
 * padded to a multiple of four before decoding. Keys with other names are left alone, and matches
 * inside arrays and nested objects are found. A field that is not a string, or whose text does not
 * decode, raises an exception instead.
 */
#include "engine/bridges/base64_text_fields.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zenko {
namespace {

using nlohmann::json;

TEST(DecodeBase64TextFields, DecodesBothNamesAtAnyDepthWithTheirPaddingRestored) {
  struct Case {
    const char* what;
    json in;
    json out;
  } cases[] = {
      {"6 characters padded to 8", {{"one_str_utf8", "aGVsbG8"}}, {{"one_str_utf8", "hello"}}},
      {"8 characters as they are", {{"single_str_utf8", "aGVsbG8h"}}, {{"single_str_utf8", "hello!"}}},
      {"empty stays empty", {{"one_str_utf8", ""}}, {{"one_str_utf8", ""}}},
      {"other names untouched", {{"one_str", "aGVsbG8"}, {"n", 1}}, {{"one_str", "aGVsbG8"}, {"n", 1}}},
      {"nested in an array inside an object",
       {{"ocr_response",
         json::array({{{"one_str_utf8", "5Lit"}, {"rect", {1, 2}}}, {{"x", {{"single_str_utf8", "YQ"}}}}})}},
       {{"ocr_response",
         json::array({{{"one_str_utf8", "中"}, {"rect", {1, 2}}}, {{"x", {{"single_str_utf8", "a"}}}}})}}},
      {"a top-level array", json::array({{{"one_str_utf8", "YWI"}}}), json::array({{{"one_str_utf8", "ab"}}})},
      {"decoded text that is not UTF-8 kept as bytes", {{"one_str_utf8", "/w=="}}, {{"one_str_utf8", "\xff"}}},
  };
  // The loop takes each Case by non-const reference because the decoding rewrites c.in in place,
  // and the result is then compared whole with c.out.
  for (Case& c : cases) {
    decodeBase64TextFields(c.in);
    EXPECT_EQ(c.in, c.out) << c.what;
  }
}

TEST(DecodeBase64TextFields, ThrowsForAFieldThatIsNoStringOrNoBase64) {
  json notString = {{"one_str_utf8", 5}};
  // A number under a matched key is not converted; nlohmann::json raises its type_error.
  EXPECT_THROW(decodeBase64TextFields(notString), json::type_error);
  // 5 characters padded to 8 leave "=" where a value is needed.
  json fiveCharacters = {{"one_str_utf8", "aGVsb"}};
  EXPECT_THROW(decodeBase64TextFields(fiveCharacters), std::invalid_argument);
}

}  // namespace
}  // namespace zenko
