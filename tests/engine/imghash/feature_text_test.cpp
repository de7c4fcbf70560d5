#include "engine/imghash/feature_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

namespace zenko {
namespace {

TEST(FeatureText, RoundTripsEveryByteInLowerCase) {
  QuoImageFeature feature;
  for (std::size_t i = 0; i < feature.size(); ++i) feature[i] = static_cast<float>(i) * -0.731f + 1e-30f * i;
  const std::string text = formatFeatureHex(feature.data());
  ASSERT_EQ(text.size(), 8192u);
  unsigned char first[4];
  std::memcpy(first, feature.data(), 4);
  char head[9];
  std::snprintf(head, sizeof head, "%02x%02x%02x%02x", first[0], first[1], first[2], first[3]);
  EXPECT_EQ(text.substr(0, 8), head);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);

  const auto parsed = parseFeatureHex(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(std::memcmp(parsed->data(), feature.data(), kFeatureBytes), 0);

  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto fromUpper = parseFeatureHex(upper);
  ASSERT_TRUE(fromUpper);
  EXPECT_EQ(*fromUpper, *parsed);
}

TEST(FeatureText, PairsStopAtTheFirstCharacterThatIsNoDigit) {
  std::string text(8192, '0');
  text.replace(0, 2, "g1");
  text.replace(2, 2, "1g");
  text.replace(4, 2, "zz");
  text.replace(6, 2, "Ff");
  const auto parsed = parseFeatureHex(text);
  ASSERT_TRUE(parsed);
  const auto* bytes = reinterpret_cast<const unsigned char*>(parsed->data());
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(bytes[2], 0x00);
  EXPECT_EQ(bytes[3], 0xff);
}

TEST(FeatureText, OnlyTextsOf8192CharactersAreFeatures) {
  for (std::size_t length : {0u, 8191u, 8193u, 4096u})
    EXPECT_FALSE(parseFeatureHex(std::string(length, 'a'))) << length;
}

}  // namespace
}  // namespace zenko
