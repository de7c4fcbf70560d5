#pragma once
// A feature as it travels: its 4096 bytes (1024 little-endian floats in
// memory order) as 8192 lower-case hexadecimal digits, no separators.
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zenko {

inline constexpr std::size_t kFeatureBytes = 4096;
inline constexpr std::size_t kFeatureTextLength = 2 * kFeatureBytes;

// The feature record held by shared pointer; its bytes are the floats'.
using QuoImageFeature = std::array<float, kFeatureBytes / sizeof(float)>;

std::string formatFeatureHex(const float* feature);

// The feature of an 8192-character text, else null. Each pair of characters
// is read like strtoul in base 16: either case, and reading stops at the
// first character that is not a digit ("g1" gives 0, "1g" gives 1).
std::shared_ptr<QuoImageFeature> parseFeatureHex(std::string_view text);

}  // namespace zenko
