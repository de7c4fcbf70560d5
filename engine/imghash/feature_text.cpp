#include "engine/imghash/feature_text.h"

#include <cstdint>
#include <cstring>

namespace zenko {

namespace {

// -1 for a character that is not a hexadecimal digit.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint8_t pairValue(char high, char low) {
  const int first = hexDigit(high);
  if (first < 0) return 0;
  const int second = hexDigit(low);
  return static_cast<std::uint8_t>(second < 0 ? first : first * 16 + second);
}

}  // namespace

std::string formatFeatureHex(const float* feature) {
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned char bytes[kFeatureBytes];
  std::memcpy(bytes, feature, kFeatureBytes);
  std::string text(kFeatureTextLength, '0');
  for (std::size_t i = 0; i < kFeatureBytes; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

std::shared_ptr<QuoImageFeature> parseFeatureHex(std::string_view text) {
  if (text.size() != kFeatureTextLength) return nullptr;
  unsigned char bytes[kFeatureBytes];
  for (std::size_t i = 0; i < kFeatureBytes; ++i) bytes[i] = pairValue(text[2 * i], text[2 * i + 1]);
  auto feature = std::make_shared<QuoImageFeature>();
  std::memcpy(feature->data(), bytes, kFeatureBytes);
  return feature;
}

}  // namespace zenko
