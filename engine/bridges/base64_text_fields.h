#pragma once
// The chat OCR component codes its texts in base64: every member named
// "one_str_utf8" or "single_str_utf8", at any depth, holds base64 text that
// may lack its closing "=".
#include <nlohmann/json.hpp>

namespace zenko {

// Replaces each such member's value with its decoded text, inner values
// first. Throws the JSON library's type error for such a member that is not
// a string, and base64Decode's errors for text that is not base64.
void decodeBase64TextFields(nlohmann::json& value);

}  // namespace zenko
