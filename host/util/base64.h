#pragma once
// Base64 decoding (RFC 4648) that accepts the standard and the URL-safe
// alphabet at once and lets padding end only its own group of four.
#include <string>
#include <string_view>

namespace zenko {

// The decoded bytes. Throws std::invalid_argument ("Input is not valid
// base64-encoded data.") for a character outside both alphabets where a
// value is needed, and std::out_of_range when the last group holds a single
// character. Blanks and line ends are not skipped.
std::string base64Decode(std::string_view text);

}  // namespace zenko
