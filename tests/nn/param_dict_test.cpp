/*
 * Tests ParamDict::parse_token on id=value tokens: integers, floats, int and float arrays, strings
 * and empty arrays. It then reads them back with typed get() calls that fall back to the given
 * default for absent ids. Malformed tokens must fail and leave a non-empty error message.
 */
#include "nn/param_dict.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ParamDictTest, ParsesScalarsArraysAndStrings) {
  nn::ParamDict pd;
  std::string error;
  for (const char* token :
       {"0=3", "1=2.5", "2=-1e-3", "-23303=3,1,2,3", "-23304=2,0.5,1.0", "5=1.0,2.0", "6=hello", "-23307=0"})
    ASSERT_TRUE(pd.parse_token(token, error)) << token << ": " << error;
  // Array keys are -23300 minus the id, and the count comes first. So -23303=3,1,2,3 gives id 3
  // three ints, and -23307=0 gives id 7 an empty array.
  EXPECT_EQ(pd.get(0, 0), 3);
  EXPECT_FLOAT_EQ(pd.get(0, 0.f), 3.f);
  EXPECT_FLOAT_EQ(pd.get(1, 0.f), 2.5f);
  EXPECT_FLOAT_EQ(pd.get(2, 0.f), -1e-3f);
  nn::Mat ints = pd.get(3, nn::Mat());
  ASSERT_EQ(ints.w, 3);
  // An array is float when its values are written with a dot: 0.5 and 1.0 make id 4 float, while
  // 1,2,3 stays int.
  EXPECT_FALSE(pd.is_float_array(3));
  EXPECT_EQ(static_cast<int*>(ints.data)[2], 3);
  nn::Mat floats = pd.get(4, nn::Mat());
  ASSERT_EQ(floats.w, 2);
  EXPECT_TRUE(pd.is_float_array(4));
  EXPECT_FLOAT_EQ(floats[1], 1.f);
  EXPECT_EQ(pd.get(5, nn::Mat()).w, 2);
  EXPECT_EQ(pd.get(6, std::string()), "hello");
  EXPECT_TRUE(pd.has(7));
  EXPECT_TRUE(pd.get(7, nn::Mat()).empty());
  EXPECT_EQ(pd.get(9, 42), 42);
}

TEST(ParamDictTest, ReadsFloatsAsWrittenWithADot) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* token;
    float expected;
  } cases[] = {{"0=+1.5", 1.5f},
               {"0=-2.330000e+00", -2.33f},
               {"0=.5", 0.5f},
               {"0=1e40", inf},
               {"0=-1e40", -inf},
               {"0=1e-50", 0.f},
               {"0=inf", inf},
               {"0=3.4028235e38", 3.4028235e38f},
               {"0=1.17549435e-38", 1.17549435e-38f}};
  for (const auto& c : cases) {
    nn::ParamDict pd;
    std::string error;
    ASSERT_TRUE(pd.parse_token(c.token, error)) << c.token << ": " << error;
    // Out-of-range values do not fail: 1e40 becomes infinity and 1e-50 flushes to zero.
    EXPECT_EQ(pd.get(0, 0.f), c.expected) << c.token;
  }
}

TEST(ParamDictTest, RejectsMalformedTokens) {
  for (const char* token :
       {"", "=", "x=1", "0", "32=1", "-23300=3,1,2", "-23300=x", "-23332=1,1", "0=1,x", "0=", "99999999999=1"}) {
    nn::ParamDict pd;
    std::string error;
    // Missing parts, ids of 32 or more, arrays whose count disagrees with their values,
    // non-numeric values and keys too big for an int must all fail.
    EXPECT_FALSE(pd.parse_token(token, error)) << token;
    EXPECT_FALSE(error.empty()) << token;
  }
}

}  // namespace
